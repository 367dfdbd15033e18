// The engine double: a stand-in for the browser runtime behind WebView2Loader.dll, for the Windows
// tests under Wine. It renders nothing; it answers the program's calls as the SDK's interface
// documentation describes, logs each call as one JSON line to WV2_DOUBLE_LOG, and plays the steps
// of the scenario in WV2_DOUBLE_SCENARIO. Completion handlers and events reach the program later,
// on the thread that created the environment, through that thread's message loop.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "log_file.hpp"
#include "unimplemented.hpp"

namespace wv2double {

using Json = nlohmann::ordered_json;

std::string narrow(const wchar_t* text);
std::wstring widen(const std::string& text);
// A copy the caller frees with CoTaskMemFree, as every string out-parameter of the interfaces.
HRESULT coString(const std::wstring& text, LPWSTR* out);
std::string sha256Hex(const void* data, std::size_t size);
// An out-parameter's answer, as every property getter of the interfaces gives it.
template <class T, class U>
HRESULT give(U value, T* out) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}
inline HRESULT flag(bool value, BOOL* out) { return give(value ? TRUE : FALSE, out); }
// `fn` for its first call only: a step ends once, however it ends.
template <class... A>
std::function<void(A...)> once(std::function<void(A...)> fn) {
    auto left = std::make_shared<std::function<void(A...)>>(std::move(fn));
    return [left](A... args) {
        if (auto run = std::exchange(*left, nullptr)) run(std::move(args)...);
    };
}
// A scenario's name for an enumeration's value; `otherwise` for a name it does not know.
template <class Enum>
Enum named(const std::map<std::string, Enum>& names, const std::string& name, Enum otherwise) {
    auto found = names.find(name);
    return found == names.end() ? otherwise : found->second;
}
std::string hresultHex(HRESULT result);
std::string originOf(const std::string& uri);

// Owns one reference.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Com() {
        if (p_) p_->Release();
    }
    static Com adopt(T* p) {
        Com out;
        out.p_ = p;
        return out;
    }
    static Com retain(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
Com<T> make(A&&... args) {
    return Com<T>::adopt(new T(std::forward<A>(args)...));  // COM objects own themselves
}

// --- the log and the message loop -------------------------------------------------------------

// An environment variable's text; empty when it is unset.
std::wstring environmentText(const wchar_t* name);
void writeLog(const Json& line);
// {"call": name, ...fields}; also what a running "crash" step records as the program's reaction.
void logCall(const char* name, Json fields = Json::object());

// Runs fn later on the UI thread, through its message loop.
void post(std::function<void()> fn);
void after(unsigned milliseconds, std::function<void()> fn);

// --- the threading model (threading.cpp) --------------------------------------------------------

// While one lives, a handler of the program's runs (an event's or a completion's): what the double
// posts is not delivered meanwhile, and a message loop that would run it is a nested loop inside
// a handler, logged as a fault.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};
// Whether posted work must wait: a handler is running (the fault is logged, once per handler).
bool insideHandler(const char* what);
// Runs `resume` once no handler runs any more (at once when none does).
void whenHandlersReturn(std::function<void()> resume);
// The calling thread's apartment as the runtime requires it for an environment: S_OK for a
// single-threaded apartment, else the error CreateCoreWebView2EnvironmentWithOptions answers.
HRESULT apartmentError();

// --- what the scenario asks of the engine -----------------------------------------------------

class WebView;
class Controller;
class Environment;

struct Engine {
    std::vector<Json> steps;
    Json options = Json::object();  // the scenario's "engine" object
    // Results of successive environment and controller creations, and delays (ms) of successive
    // controller creations (creation.cpp).
    std::deque<HRESULT> environmentResults;
    std::deque<HRESULT> controllerResults;
    std::deque<unsigned> controllerDelays;
    std::vector<std::string>* recording = nullptr;
    bool stepsStarted = false;
    int controllersCreated = 0;
    WebView* main = nullptr;  // the first web view; the steps act on it unless they name another
    // Every web view made, in order (a step's "view" is an index here); null once closed.
    std::vector<WebView*> views;
    HWND creatingFor = nullptr;  // the parent of the last controller asked for
    // How many times faster than real time the double's clock runs (the scenario's "clock"): the
    // runtime's own intervals (an unresponsive renderer's repeated reports) pass on it.
    double clock = 1.0;
    // Browser exits still to come from a "crash": "browser" step with "times": one for each next
    // environment, once its first controller exists (a browser that dies during a recovery).
    int browserExitsPending = 0;
    Json browserExit = Json::object();
    // User data folders whose failed browser has not yet reported its exit (BrowserProcessExited
    // comes once its processes are gone and the folder is free).
    std::vector<std::string> exitingFolders;
    // A browser of an earlier run on the profile folder holds it until this tick (GetTickCount64).
    ULONGLONG previousBrowserUntil = 0;
    HWND mainWindow = nullptr;  // the parent of the first controller asked for
    // The network as the scenario makes it: hosts (host[:port]) that answer no request, each with
    // the status its navigations fail with or "stall" (connected, and no answer ever), and the
    // network itself gone.
    std::map<std::string, std::string> hosts;
    bool networkDown = false;
    ULONGLONG startTick = GetTickCount64();
    // Question windows of the program's shown so far (a permission request asked the user).
    int questionsShown = 0;
    // Browsers running now (one per environment, until it exits).
    int browsersRunning = 0;
};
Engine& engine();
// The scenario's HRESULT option `name` (hex text), S_OK when it is not set.
HRESULT optionResult(const char* name);
// What the scenario's "addResults" says an event's add_ call (by its name) returns, S_OK when it
// says nothing.
HRESULT addResult(const char* name);
// Whether the scenario withholds this interface, as an older runtime would not have it.
bool withheld(const char* interfaceName);
// Starts the scenario's steps (once).
void startSteps();

// --- creating environments and controllers (creation.cpp) -------------------------------------

// Reads the scenario's results and delays of creations, and the earlier run's browser.
void loadCreationPlan(Engine& loaded);
HRESULT nextEnvironmentResult();
struct ControllerPlan {
    HRESULT result = S_OK;
    unsigned delay = 0;  // ms before the completion
};
ControllerPlan nextControllerPlan();
// Whether a browser still holds the folder: one that failed and has not reported its exit yet, or
// the earlier run's. A new environment's controller cannot be made on it meanwhile.
bool browserStillOn(const std::string& folder);

// The "drag" step: plays a drag of files (or text) onto the window through OLE's drag loop and
// returns what the loop ended with.
Json dragOnto(HWND window, const Json& step);
// The drop target the runtime's own child window registers over the client area.
Com<IDropTarget> makeRuntimeDropTarget(Controller* controller);
// A file's address as the engine navigates to a dropped file no page took.
std::string fileAddress(const std::wstring& path);

// Milliseconds of the double's clock, as real milliseconds.
unsigned realMilliseconds(double doubleMilliseconds);
// Real milliseconds since the double started, for the lines whose timing a test reads.
ULONGLONG sinceStart();
// "host[:port]" of an http or https address; empty for any other.
std::string authorityOf(const std::string& uri);
// The IDL's COREWEBVIEW2_WEB_ERROR_STATUS named without its prefix ("CANNOT_CONNECT"), and back.
std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> errorStatusNamed(const std::string& name);
std::string errorStatusName(COREWEBVIEW2_WEB_ERROR_STATUS status);
// Request headers as the engine's navigation and request arguments hand them out.
Com<ICoreWebView2HttpRequestHeaders> makeRequestHeaders(std::vector<std::pair<std::string, std::string>> headers);
// Logs what the user sees of the program's own windows on this thread: the loading indicator
// shown and hidden, a question window with its texts (installed once).
void watchProgramWindows();
// The program's top-level windows as the user sees them: title, place, the monitor they are on,
// their frame, and the bars and notices of the program's over their page (the "windows" step).
Json windowsAsSeen();
// A window's controls' texts as a screen reader reads them, in order (mnemonic marks taken out).
Json controlTexts(HWND window);
// A control's text as read: its mnemonic marks taken out.
std::wstring readText(const wchar_t* text);
// The page's notification.close() of the notification made at that place.
void closeNotificationFromPage(int index);
// The browser of an environment exits: its downloads still running are interrupted.
void interruptDownloads(Environment* environment);
// The folder the engine saves downloads to by default: beside the log, standing in for the
// user's download folder (which Wine links to the home folder).
std::wstring downloadFolder();

// The "appsTheme" step: the system's light or dark setting for apps switched, and the change
// broadcast to every top-level window, as the Settings app does; returns the step's result.
Json switchAppsTheme(const Json& step);

// --- COM objects ----------------------------------------------------------------------------------

// Logs {"call": "QueryInterface", "iid": ..., "answer": "E_NOINTERFACE"}: the program asked for an
// interface this modelled runtime does not have.
void logRefusedInterface(REFIID riid);

// Answers QueryInterface for IUnknown and the listed interfaces of its chain.
template <class Chain>
class Object : public Chain {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        bool known = IsEqualIID(riid, IID_IUnknown);
        for (const auto& [iid, name] : interfaces_)
            if (IsEqualIID(riid, *iid) && !withheld(name)) known = true;
        if (!known) {
            logRefusedInterface(riid);
            return E_NOINTERFACE;
        }
        *out = static_cast<Chain*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }

protected:
    explicit Object(std::vector<std::pair<const IID*, const char*>> interfaces) : interfaces_(std::move(interfaces)) {}
    virtual ~Object() = default;

private:
    std::vector<std::pair<const IID*, const char*>> interfaces_;
    LONG references_ = 1;
};

// The handlers added for one event, in the order they were added.
template <class Handler>
class EventList {
public:
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
        logCall(name);
        if (!handler || !token) return E_POINTER;
        if (const HRESULT failed = addResult(name); FAILED(failed)) return failed;
        token->value = next_++;
        handlers_.emplace_back(token->value, Com<Handler>::retain(handler));
        return S_OK;
    }
    HRESULT remove(const char* name, EventRegistrationToken token) {
        logCall(name);
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }
    template <class Sender, class Args>
    void raise(Sender* sender, Args* args) {
        const auto current = handlers_;  // a handler may remove itself
        HandlerScope running;
        for (const auto& entry : current) entry.second->Invoke(sender, args);
    }
    bool empty() const { return handlers_.empty(); }
    // Forgets every handler (tokens already given out stay unused).
    void clear() { handlers_.clear(); }

private:
    std::vector<std::pair<INT64, Com<Handler>>> handlers_;
    INT64 next_ = 1;
};

class Deferral final : public Object<unimplemented::ICoreWebView2Deferral> {
public:
    Deferral() : Object({{&IID_ICoreWebView2Deferral, "ICoreWebView2Deferral"}}) {}
    ~Deferral() override;
    HRESULT STDMETHODCALLTYPE Complete() override;
    bool completed = false;
    std::function<void()> onComplete;
    std::string event;  // what it defers, once its event waits for it
};

// Deferrals whose event waits for them; the ones never completed are logged as the process ends.
void deferralOutstanding(Deferral* deferral);
void deferralDone(Deferral* deferral);

// Event arguments that may hand out a deferral: `settled` runs once the handlers are done with them
// (at once, or when the deferral completes, however late). A deferral not completed within 5 s is
// logged, and `stalled` lets the step go on meanwhile.
class Deferrable {
public:
    HRESULT deferral(ICoreWebView2Deferral** out);
    void whenSettled(const char* event, std::function<void()> settled, std::function<void()> stalled = {});

private:
    Com<Deferral> deferral_;
};

// The response the program made with CreateWebResourceResponse.
struct ResponseData {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    Com<IStream> content;
};

HRESULT createResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                       ICoreWebView2WebResourceResponse** out);
// The response's data if it is one of ours, else null.
const ResponseData* responseData(ICoreWebView2WebResourceResponse* response);

HRESULT createEnvironment(const std::string& userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// --- process failures (failures.cpp) ------------------------------------------------------------

// What a ProcessFailed event reports.
struct ProcessFailure {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    int exitCode = 0;
    // The frames a frame renderer showed: {name, source}.
    std::vector<std::pair<std::string, std::string>> frames;
};
Com<ICoreWebView2ProcessFailedEventArgs> makeProcessFailedArgs(const ProcessFailure& failure);
Com<ICoreWebView2BrowserProcessExitedEventArgs> makeBrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
// The "crash" step: a process of the runtime fails as the step says; `done` gets the result fields.
void crash(WebView* view, const Json& step, std::function<void(Json)> done);

// How a navigation goes besides its first address (documents.cpp).
struct NavigationPlan {
    // The addresses it is redirected to, in order: NavigationStarting again for each, same id.
    std::vector<std::wstring> redirects;
    // The engine's navigation for a new window's address: nothing of it is served by the program.
    bool firstForNewWindow = false;
    // Its response is a download: DownloadStarting, and no document commits; the download goes as
    // a download step's fields say ("running", "name").
    bool download = false;
    Json downloadStep = Json::object();
    // The request fails with this status (the engine's error page commits), or it is never
    // answered ("stall"), whatever the host's state.
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fail;
    bool stall = false;
    // The request sends a form (a POST with a body).
    bool form = false;
    // Its document paints (DOMContentLoaded, then NavigationCompleted) this long after it commits.
    unsigned paintAfter = 0;
    // Its document has a beforeunload handler that asks when it is left ("ask"), or one that never
    // returns ("hangs"); empty: none.
    std::string beforeUnload;
    // A reload: its document takes the current history entry's place.
    bool reload = false;
    // A step in the history (GoBack): its document takes this entry's place, which becomes current.
    std::optional<std::size_t> historyEntry;
    // Its document's <title>; none: the engine's default, which "may or may not match the URI" (the
    // IDL's DocumentTitle): here the address without its scheme.
    std::optional<std::string> title;
};

// The web view's parts the steps use.
class WebView final : public Object<unimplemented::ICoreWebView2_24> {
public:
    explicit WebView(Controller* controller);
    // Its place in engine().views.
    std::size_t index() const { return index_; }
    // How many documents its main frame has shown.
    std::uint64_t documents() const { return document_; }

    // --- steps ---
    // A navigation the page starts, of its main frame or (frame) of a frame in it.
    void navigateAsPage(const std::string& uri, bool userInitiated, bool frame, NavigationPlan plan,
                        std::function<void(bool cancelled)> done);
    // The page calls alert, confirm or prompt (the step's "dialog").
    void dialog(const Json& step, std::function<void(Json)> done);
    void request(const Json& step, std::function<void(Json)> done);
    void invoke(const Json& call, std::function<void(Json)> done);
    // A popup asked for, with the size the page gives it (CSS pixels), if any; the engine's
    // navigation in it follows `plan`.
    void open(const std::string& uri, std::optional<std::pair<UINT32, UINT32>> size, NavigationPlan plan,
              std::function<void(std::string)> done, std::optional<std::pair<UINT32, UINT32>> position = std::nullopt,
              bool userInitiated = true);
    void external(const std::string& uri, std::function<void(bool cancelled)> done);
    // An element of the page enters or leaves full screen (the step's "fullscreen").
    void fullscreen(bool contains);
    bool containsFullScreen() const { return fullScreen_; }
    // A download: from a link or the page's script, or from the context menu's save items (the
    // step's "download"); `done` gets the step's result fields once the download has started or
    // been refused.
    void download(const Json& step, std::function<void(Json)> done);
    // A key the engine's window had while it held the keyboard's focus, after the program's
    // AcceleratorKeyPressed handlers (`handled`: one of them took it; `browserKey`: the engine's own
    // meaning for it is still on).
    void keyPressed(UINT virtualKey, bool handled, bool browserKey);
    // The page's current document's title, as DocumentTitle answers it.
    std::wstring title() const;
    // The page (or a frame of `origin`) asks for a permission (the step's "permission"); `done`
    // gets the result fields once it is settled.
    void permission(const Json& step, std::function<void(Json)> done);
    void requestPermission(const std::string& kind, const std::string& origin, bool userInitiated,
                           std::function<void(Json)> done);
    // The page shows a notification (the step's "notify").
    void notify(const Json& step, std::function<void(Json)> done);
    HWND parentWindow() const;
    Controller* controller() const { return controller_; }
    // Raises ProcessFailed on this web view, unless the program closed it.
    void processFailed(const ProcessFailure& failure);
    // The page's renderer dies again on each of its next `loads` loads.
    void dieOnLoads(int loads) { crashesLeft_ = loads; }
    // A message the page's script posts (the bridge script's or the shell's drop script's), with
    // the files it hands over with it.
    void postFromPage(const std::string& text, std::vector<std::wstring> files = {});
    // The key the program's document script carries, as that script would post it; empty without.
    std::string bridgeKey() const;
    // Whether the program's document script takes file drags itself (posting them with files).
    bool scriptTakesFileDrops() const;
    // Whether the program's page script reports the user's first typing in a document.
    bool scriptReportsTyping() const;
    // The engine navigates the main frame, as for a file dropped on a page that did not take it.
    void navigateForDrop(const std::wstring& uri);
    // Set as a new window: WebResourceRequested handlers added before are never called, and the
    // first document the engine loads into it raises no WebResourceRequested at all.
    void becameNewWindow();

    // ICoreWebView2
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override;
    // ICoreWebView2_2
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) override;
    // ICoreWebView2_4
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    // ICoreWebView2_9
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override;
    HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) override;
    // ICoreWebView2_24
    HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override;
    // ICoreWebView2_11
    HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override;
    // ICoreWebView2_13
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
    // ICoreWebView2_14
    HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
        ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) override;
    // ICoreWebView2_18
    HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                                                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) override;
    // ICoreWebView2_22
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sourceKinds) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sourceKinds) override;

private:
    struct Filter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        // Absent: the older call, which covers only the main frame and frames of its own origin.
        std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;
    };
    bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& source) const;
    // A navigation of the main frame: `done` runs once it is cancelled or its document committed.
    void startNavigation(const std::wstring& uri, bool userInitiated, std::function<void(bool)> done,
                         NavigationPlan plan = {});
    // The navigation's document becomes the current one (unless a later navigation replaced it).
    bool commit(UINT64 id, const std::wstring& uri, const NavigationPlan& plan = {});
    // The navigation failed: the engine's error page commits at its address.
    bool commitErrorPage(UINT64 id, const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status);
    // The document in place is replaced: its pagehide and unload run.
    void unloadDocument();
    // NavigationCompleted: a success, or a navigation cancelled (by default) or failed.
    void completed(UINT64 id, bool success,
                   COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    void domContentLoaded(UINT64 id);
    // The page is left: its beforeunload runs first, and it may ask (WebView2Feedback#635: before
    // NavigationStarting). `go` runs when the page lets it go, `stay` when the user stays.
    void leavePage(std::function<void()> go, std::function<void()> stay);
    void navigateNow(const std::wstring& uri, bool userInitiated, std::function<void(bool)> done, NavigationPlan plan);
    bool defaultDialogs() const;
    // Script the program runs: in the document current when it runs, or in the next one when a
    // navigation had started; `run` gets the document it lands in.
    void runInDocument(std::function<void(std::uint64_t document)> run);
    // A message the program posts reaches the document current when it was posted, or nobody.
    void deliverToDocument(std::function<void()> deliver, std::string what);
    // A document's request after its navigation started: served by the program through
    // WebResourceRequested, or fetched from the network (logged as such).
    void fetchDocument(const std::wstring& uri, const std::string& source);
    // Raises WebResourceRequested for a request a filter covers and hands `done` the program's
    // response (null without one); a request no filter or handler covers, or one made while the
    // new window's first document is current, goes to the network.
    void resourceRequest(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& source,
                         std::function<void(Json)> done);
    void afterLoad();

    Controller* controller_;
    std::size_t index_;
    Com<ICoreWebView2Settings> settings_;
    std::wstring source_ = L"about:blank";
    std::vector<std::string> scripts_;
    std::vector<Filter> filters_;
    UINT64 navigationId_ = 0;
    // The main frame's documents so far (0: none yet), the navigation started and not yet
    // committed, and what runs as the next document commits.
    std::uint64_t document_ = 0;
    std::optional<UINT64> pending_;
    std::vector<std::function<void()>> atCommit_;
    std::uint64_t nextCall_ = 1;
    bool navigated_ = false;
    // A new window whose first document, the engine's, is current: the program serves none of it.
    bool unserved_ = false;
    int crashesLeft_ = 0;
    // What the current document does when it is left (NavigationPlan::beforeUnload).
    std::string beforeUnload_;
    // The last main-frame document request was answered by the program.
    bool lastServed_ = false;
    std::string lastServedBody_;
    // The session history: each entry's address and what it shows ("page", "engine error page",
    // "program page"), and the current one.
    std::vector<std::pair<std::string, std::string>> history_;
    std::size_t current_ = 0;
    void entered(const std::wstring& uri, const std::string& content, bool replace);
    int documentsServed_ = 0;
    int inMessageHandler_ = 0;
    int pagesShown_ = 0;
    // Runs once a navigation of this web view is let through (the "open" step waits for one).
    std::function<void(const std::wstring&)> onDocument_;
    // Answers posted back while an "invoke" step waits.
    std::vector<std::string>* answers_ = nullptr;
    std::function<void()> answered_;
    std::uint64_t awaitedId_ = 0;

    EventList<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
    EventList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting_;
    EventList<ICoreWebView2SourceChangedEventHandler> sourceChanged_;
    EventList<ICoreWebView2ContentLoadingEventHandler> contentLoading_;
    EventList<ICoreWebView2DOMContentLoadedEventHandler> domContentLoaded_;
    EventList<ICoreWebView2ScriptDialogOpeningEventHandler> scriptDialog_;
    EventList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
    EventList<ICoreWebView2DownloadStartingEventHandler> downloadStarting_;
    EventList<ICoreWebView2WebMessageReceivedEventHandler> webMessage_;
    EventList<ICoreWebView2ProcessFailedEventHandler> processFailed_;
    EventList<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
    EventList<ICoreWebView2WebResourceRequestedEventHandler> webResource_;
    EventList<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_;
    EventList<ICoreWebView2LaunchingExternalUriSchemeEventHandler> externalScheme_;
    EventList<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullScreenChanged_;
    EventList<ICoreWebView2DocumentTitleChangedEventHandler> titleChanged_;
    EventList<ICoreWebView2ContextMenuRequestedEventHandler> contextMenu_;
    bool fullScreen_ = false;
    // The current document's title, when it has one of its own.
    std::optional<std::wstring> title_;
    EventList<ICoreWebView2PermissionRequestedEventHandler> permissionRequested_;
    EventList<ICoreWebView2NotificationReceivedEventHandler> notificationReceived_;
    // The downloads this web view started, and those of its current document.
    int downloads_ = 0;
    int downloadsInDocument_ = 0;
    bool downloadDialogOpen_ = false;
    // A download through the engine: DownloadStarting, then the file written unless the program
    // cancelled it.
    void startDownload(const std::wstring& uri, const Json& step, std::function<void(Json)> done);
};

class Controller final : public Object<unimplemented::ICoreWebView2Controller4> {
public:
    Controller(Environment* environment, HWND parent,
               Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler);
    // Completes the creation (on the UI thread), unless the parent went first.
    void complete(HRESULT result);
    HWND parent() const { return parent_; }
    const RECT& bounds() const { return bounds_; }
    std::optional<bool> lastVisible() const { return visible_; }
    bool boundsPut() const { return boundsPut_; }
    bool allowsExternalDrop() const { return allowExternalDrop_; }
    // Its web view's place among all made, or -1 before it exists.
    int viewIndex() const;
    WebView* webView() const { return webView_.get(); }
    Environment* environment() const { return environment_.get(); }
    // The program closed it: the engine raises no more of its events.
    bool closedByProgram() const { return closedByProgram_; }
    // Closed, or its creation ended with its parent window: it holds its browser no more.
    bool gone() const { return closedByProgram_ || abandoned_; }
    // The browser process went: the controller and its web view move to the closed state.
    void browserGone() { closed_ = true; }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override;
    // ICoreWebView2Controller2
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
    // ICoreWebView2Controller4
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override;

private:
    ~Controller() override;
    static LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void parentGone();
    // A key pressed while the engine's window has the focus: AcceleratorKeyPressed first.
    void keyDown(UINT message, WPARAM key, LPARAM lParam);

    Com<Environment> environment_;
    HWND parent_;
    HWND host_ = nullptr;  // the engine's child window the page would be drawn in, with its drop target
    Com<IDropTarget> dropTarget_;
    Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> pending_;
    Com<WebView> webView_;
    RECT bounds_{};
    bool boundsPut_ = false;
    std::optional<bool> visible_;
    bool allowExternalDrop_ = true;
    // What the engine paints under the page: the loader's variable's colour when the controller
    // is made, white without it.
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
    bool closed_ = false;
    bool closedByProgram_ = false;
    bool abandoned_ = false;
    EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
};

// The environment's default profile: of its settings, the pages' colour scheme.
class Profile final : public Object<unimplemented::ICoreWebView2Profile> {
public:
    Profile() : Object({{&IID_ICoreWebView2Profile, "ICoreWebView2Profile"}}) {}
    HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override;
    HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override;

private:
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

class Environment final : public Object<unimplemented::ICoreWebView2Environment5> {
public:
    explicit Environment(std::string userDataFolder);
    const std::string& userDataFolder() const { return userDataFolder_; }
    // Every web view made without controller options has this one.
    Profile* profile() const { return profile_.get(); }
    void adopt(Controller* controller) { controllers_.push_back(controller); }
    void forget(Controller* controller) { std::erase(controllers_, controller); }
    // The program closed one of its controllers.
    void controllerClosed(Controller* closed);
    // Whether a controller of this environment has been handed to the program already.
    bool hasController() const { return controllersMade_ > 0; }
    void controllerMade() { ++controllersMade_; }
    // The browser process dies: every web view of the environment gets ProcessFailed and the
    // environment BrowserProcessExited, in the order `settings` asks ("exited-first" or
    // "failed-first"); `done` runs after both.
    void browserExits(const Json& settings, std::function<void()> done);
    // The program closed the last controller of the environment: its browser exits a while later
    // (the scenario's "exitAfterClose", ms) and BrowserProcessExited says so.
    void lastControllerClosed();
    bool browserExited() const { return exited_; }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    // ICoreWebView2Environment5
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

private:
    ~Environment() override = default;
    void raiseExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    void raiseFailed(const Json& settings);

    std::string userDataFolder_;
    Com<Profile> profile_ = make<Profile>();
    std::vector<Controller*> controllers_;  // each holds this environment while it lives
    int controllersMade_ = 0;
    bool exited_ = false;
    EventList<ICoreWebView2BrowserProcessExitedEventHandler> browserExited_;
};

}  // namespace wv2double
