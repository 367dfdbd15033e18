// The loader's entry points, the environment and the controller, the log, the message loop, and
// the scenario's steps.
#include "double.hpp"

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#ifndef WV2_DOUBLE_VERSION
#error "WV2_DOUBLE_VERSION must be set by the build"
#endif

namespace wv2double {

// --- text -----------------------------------------------------------------------------------------

std::string narrow(const wchar_t* text) {
    // Null and empty text both come out as an empty string. A caller that must tell them apart, as
    // the entry points do for their folder arguments, tests the pointer itself and logs null.
    if (!text || !*text) return {};
    // With a length of -1 the size includes the terminating null, which is why the last character
    // is cut off below. For L"ab" the size is 3 and the string ends up 2 long.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring widen(const std::string& text) {
    // The conversion call treats a length of zero as an error, so empty text is answered before
    // it. The explicit length also means that no terminator is counted, so nothing has to be
    // trimmed here, unlike in narrow.
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Copies the text into memory from the COM allocator, as COM string results require: the caller
// owns the copy and releases it with CoTaskMemFree.
HRESULT coString(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // One character more than the text, for the terminator that c_str() supplies: two letters take
    // 6 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

std::string sha256Hex(const void* data, std::size_t size) {
    // From the system folder at run time, as the program takes its random source: an import would
    // load a bcrypt.dll planted beside the program (a test puts one there).
    HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The first argument serves just for its type, so that the looked-up address gets the right
    // signature; its value is not used.
    auto find = [bcrypt](auto function, const char* name) {
        return reinterpret_cast<decltype(function)>(reinterpret_cast<void*>(GetProcAddress(bcrypt, name)));
    };
    const auto openProvider = find(&BCryptOpenAlgorithmProvider, "BCryptOpenAlgorithmProvider");
    const auto createHash = find(&BCryptCreateHash, "BCryptCreateHash");
    const auto hashData = find(&BCryptHashData, "BCryptHashData");
    const auto finishHash = find(&BCryptFinishHash, "BCryptFinishHash");
    const auto destroyHash = find(&BCryptDestroyHash, "BCryptDestroyHash");
    const auto closeProvider = find(&BCryptCloseAlgorithmProvider, "BCryptCloseAlgorithmProvider");
    // Starts as zeros and stays so when the provider or the hash cannot be opened. The result is
    // then 64 zero digits, not an error.
    unsigned char digest[32] = {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // These functions return an NTSTATUS, where 0 is success.
    if (bcrypt && openProvider && openProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
            hashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0);
            finishHash(hash, digest, sizeof digest, 0);
            destroyHash(hash);
        }
        closeProvider(algorithm, 0);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // High half first: the byte 0xA7 becomes "a7", so 32 bytes give 64 lower-case digits.
    for (unsigned char byte : digest) {
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 15]);
    }
    return out;
}

// Eight digits with leading zeros, so results compare as text in the log: E_ABORT is "0x80004004".
// With the prefix that is 10 characters and a terminator, which fits the buffer.
std::string hresultHex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

std::string originOf(const std::string& uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return "null";
    // The search starts behind "://", or its slashes would end the origin at once. If nothing
    // follows the host, the position is npos and substr takes the whole address.
    const std::size_t end = uri.find_first_of("/?#", scheme + 3);
    std::string origin = uri.substr(0, end);
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

// A variable that is not set and one set to nothing both read as empty text.
std::wstring environmentText(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    // The sizing call counts the terminator and this one does not, so the string shrinks to the
    // real length: for "abc" the first answers 4 and the second 3.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The scenario's "engine" object may name a result for this call as hexadecimal text; without one
// the call succeeds.
HRESULT optionResult(const char* name) {
    const Json& options = engine().options;
    if (!options.contains(name)) return S_OK;
    // Unsigned, because failure codes have the top bit set: 0x80004005 does not fit the 32-bit
    // signed long of Windows, and std::stol would throw. Base 16 accepts the text with or without
    // "0x".
    return static_cast<HRESULT>(std::stoul(options[name].get<std::string>(), nullptr, 16));
}

// The same reading as optionResult, one level down: the names stand inside the "addResults"
// object.
HRESULT addResult(const char* name) {
    const Json& options = engine().options;
    if (!options.contains("addResults") || !options["addResults"].contains(name)) return S_OK;
    return static_cast<HRESULT>(std::stoul(options["addResults"][name].get<std::string>(), nullptr, 16));
}

namespace {

// --- the message loop ---------------------------------------------------------------------------

constexpr UINT kRun = WM_APP + 0x2F0;
// Window through which posted work and timers run. Its messages are dispatched by the message loop
// of the thread that created it, so nothing in the queue advances while that thread does not pump
// messages.
HWND gQueue = nullptr;
// Work in the order it was posted. post sends one kRun message per entry, and queueProc takes one
// entry per message, so the two counts must stay in step.
std::deque<std::function<void()>> gPosted;
// Work waiting for its timer, by timer id. An entry is removed before it runs, so it runs once.
std::map<UINT_PTR, std::function<void()>> gTimers;
// Starts at 1, because a window's timer id must not be zero.
UINT_PTR gNextTimer = 1;

// Keeps a std::exception, such as one from a scenario value of the wrong type, from unwinding
// through a window procedure into the system's code. The rest of the function that threw is
// skipped: if that was a step which had not yet queued its successor, the log ends with the error
// line.
void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& error) {
        writeLog(Json{{"doubleError", error.what()}});
    }
}

// Handles one piece of work per message, so the program's own messages get their turn between two
// pieces.
LRESULT CALLBACK queueProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRun) {
        if (gPosted.empty()) return 0;
        // Nothing reaches the program inside one of its handlers: it waits for the handler's return.
        if (insideHandler("posted work")) {
            // The entry stays at the front of the queue, but its message is used up by now. A new
            // one is posted when the handler has returned, or the entry would have no message left
            // to run it.
            whenHandlersReturn([] { PostMessageW(gQueue, kRun, 0, 0); });
            return 0;
        }
        // Taken out of the queue before it runs: the work may post more or pump messages, which
        // enters this procedure again, and the same entry would then be found a second time.
        auto fn = std::move(gPosted.front());
        gPosted.pop_front();
        runGuarded(fn);
        return 0;
    }
    if (message == WM_TIMER) {
        if (insideHandler("a timer")) return 0;  // it comes again
        // A Windows timer repeats until it is killed. Killing it here makes it fire once, and
        // doing so after the handler check is what lets a refused tick return.
        KillTimer(window, wParam);
        auto found = gTimers.find(wParam);
        if (found == gTimers.end()) return 0;
        // Moved out and erased before the call, since the work may call after and add to the map,
        // and a nested message loop must not find this entry again.
        auto fn = std::move(found->second);
        gTimers.erase(found);
        runGuarded(fn);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// May be called at any time; the first call makes the window and fixes the thread on which the
// work runs.
void ensureQueue() {
    if (gQueue) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = queueProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WebView2DoubleQueue";
    RegisterClassExW(&wc);
    // A message-only window is not visible, is not enumerated and gets no broadcasts, so it stays
    // out of titledWindows and of the theme broadcast.
    gQueue = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// --- the scenario ---------------------------------------------------------------------------------

Engine loadEngine() {
    Engine loaded;
    const std::wstring path = environmentText(L"WV2_DOUBLE_SCENARIO");
    if (path.empty()) return loaded;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    Json scenario = Json::parse(text.str(), nullptr, false);
    if (scenario.is_discarded()) {
        writeLog(Json{{"doubleError", "the scenario is not JSON"}});
        return loaded;
    }
    // A list of steps, or {"engine": {...}, "steps": [...]}.
    if (scenario.is_object()) {
        if (scenario.contains("engine")) loaded.options = scenario["engine"];
        scenario = scenario.value("steps", Json::array());
    }
    for (auto& step : scenario) loaded.steps.push_back(step);
    loaded.clock = loaded.options.value("clock", 1.0);
    const Json hosts = loaded.options.value("hosts", Json::object());
    for (const auto& [host, state] : hosts.items()) loaded.hosts[host] = state.get<std::string>();
    loadCreationPlan(loaded);
    return loaded;
}

// Takes over the string and frees it on each return path. The log can then tell three answers
// apart: a failed getter gives "error 0x...", a null string gives null, and text gives the text,
// even when it is empty.
Json optionText(LPWSTR value, HRESULT got) {
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(value, &CoTaskMemFree);
    if (FAILED(got)) return "error " + hresultHex(got);
    if (!value) return nullptr;
    return narrow(value);
}

// What the options object answers, each interface the SDK's options helper implements.
Json describeOptions(ICoreWebView2EnvironmentOptions* options) {
    Json out = Json::object();
    // No options object at all is logged as null, which differs from an object whose values are
    // unset.
    if (!options) return nullptr;
    LPWSTR text = nullptr;
    HRESULT got = options->get_AdditionalBrowserArguments(&text);
    out["additionalBrowserArguments"] = optionText(text, got);
    // Cleared before the next getter, because optionText has freed the old string. A getter that
    // fails without writing would otherwise hand the same pointer over to be freed twice.
    text = nullptr;
    got = options->get_Language(&text);
    out["language"] = optionText(text, got);
    text = nullptr;
    got = options->get_TargetCompatibleBrowserVersion(&text);
    out["targetCompatibleBrowserVersion"] = optionText(text, got);
    BOOL flag = FALSE;
    out["allowSingleSignOnUsingOSPrimaryAccount"] =
        SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag)) ? Json(flag != FALSE) : Json();
    // True just when the query succeeds and gives a pointer, so each branch that enters on it owns
    // one reference and must release it.
    auto query = [&](const IID& iid, auto** out) {
        *out = nullptr;
        return SUCCEEDED(options->QueryInterface(iid, reinterpret_cast<void**>(out))) && *out;
    };
    ICoreWebView2EnvironmentOptions2* o2;
    // Set to null first and replaced when the interface exists and its getter succeeds. In the
    // log, null therefore means "no answer" and false means that the program answered false. The
    // interfaces below follow the same pattern.
    out["exclusiveUserDataFolderAccess"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions2, &o2)) {
        if (SUCCEEDED(o2->get_ExclusiveUserDataFolderAccess(&flag))) out["exclusiveUserDataFolderAccess"] = flag != FALSE;
        o2->Release();
    }
    ICoreWebView2EnvironmentOptions3* o3;
    out["isCustomCrashReportingEnabled"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions3, &o3)) {
        if (SUCCEEDED(o3->get_IsCustomCrashReportingEnabled(&flag))) out["isCustomCrashReportingEnabled"] = flag != FALSE;
        o3->Release();
    }
    ICoreWebView2EnvironmentOptions4* o4;
    out["customSchemeRegistrations"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions4, &o4)) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
        // The array and a reference on each of its elements pass to the caller. The elements are
        // released one by one, then the array is freed; the count alone goes into the log.
        if (SUCCEEDED(o4->GetCustomSchemeRegistrations(&count, &schemes))) {
            out["customSchemeRegistrations"] = count;
            for (UINT32 i = 0; i < count; ++i)
                if (schemes[i]) schemes[i]->Release();
            CoTaskMemFree(schemes);
        }
        o4->Release();
    }
    ICoreWebView2EnvironmentOptions5* o5;
    out["enableTrackingPrevention"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions5, &o5)) {
        if (SUCCEEDED(o5->get_EnableTrackingPrevention(&flag))) out["enableTrackingPrevention"] = flag != FALSE;
        o5->Release();
    }
    ICoreWebView2EnvironmentOptions6* o6;
    out["areBrowserExtensionsEnabled"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions6, &o6)) {
        if (SUCCEEDED(o6->get_AreBrowserExtensionsEnabled(&flag))) out["areBrowserExtensionsEnabled"] = flag != FALSE;
        o6->Release();
    }
    ICoreWebView2EnvironmentOptions7* o7;
    out["channelSearchKind"] = nullptr;
    out["releaseChannels"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions7, &o7)) {
        COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
        COREWEBVIEW2_RELEASE_CHANNELS channels{};
        // Enumerations are logged as their numbers, so a value unknown to this code still shows.
        if (SUCCEEDED(o7->get_ChannelSearchKind(&kind))) out["channelSearchKind"] = static_cast<int>(kind);
        if (SUCCEEDED(o7->get_ReleaseChannels(&channels))) out["releaseChannels"] = static_cast<int>(channels);
        o7->Release();
    }
    ICoreWebView2EnvironmentOptions8* o8;
    out["scrollBarStyle"] = nullptr;
    if (query(IID_ICoreWebView2EnvironmentOptions8, &o8)) {
        COREWEBVIEW2_SCROLLBAR_STYLE style{};
        if (SUCCEEDED(o8->get_ScrollBarStyle(&style))) out["scrollBarStyle"] = static_cast<int>(style);
        o8->Release();
    }
    return out;
}

// The loader's own settings from outside, as it reads them when an environment is created: every
// WEBVIEW2_* variable of the process's environment.
Json loaderVariables() {
    Json found = Json::object();
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return found;
    // The block is a run of null-terminated strings closed by an empty one: the step is the length
    // plus the terminator, and the loop ends where an entry starts with the null.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::string text = narrow(entry);
        // Searched from the second character, because Windows keeps entries whose names begin with
        // an equals sign. "=C:=C:\\work" thus splits into the name "=C:" and its folder, not into
        // an empty name.
        const std::size_t equals = text.find('=', 1);
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals);
        std::string upper = name;
        // Variable names ignore letter case on Windows, so the prefix is tested on an upper-case
        // copy, while the log keeps the name as it was spelled.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.starts_with("WEBVIEW2_")) found[name] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
    return found;
}

// The loader's WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the IDL describes it (ICoreWebView2Controller2's
// DefaultBackgroundColor): hex, "0x" allowed before it, alpha first; fewer than eight digits have
// 00 before them, so are transparent. Text that is no such number is not documented: none.
std::optional<COREWEBVIEW2_COLOR> backgroundVariable(const std::wstring& text) {
    std::wstring digits = text;
    if (digits.starts_with(L"0x") || digits.starts_with(L"0X")) digits.erase(0, 2);
    // Checked before the conversion, because wcstoul is more lenient: it skips leading spaces,
    // takes a sign, and stops silently at the first wrong character. More than eight digits would
    // not fit 32 bits.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos)
        return std::nullopt;
    const unsigned long value = std::wcstoul(digits.c_str(), nullptr, 16);
    // Highest byte first, in the order alpha, red, green, blue; each cast keeps the low eight
    // bits. "0x80FF0000" gives alpha 0x80 and full red, while "FF0000" gives alpha 0 and full red.
    return COREWEBVIEW2_COLOR{static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8),
                              static_cast<BYTE>(value)};
}

// What the runtime would append to its browser's command line from the host process's own: the
// value of each --edge-webview-switches= argument after the program's name. The documentation does
// not say how the switch is matched, so every argument counts, split as CommandLineToArgvW splits
// (quotes removed) and its name in any letter case.
Json hostSwitches() {
    constexpr std::wstring_view kSwitch = L"--edge-webview-switches=";
    Json found = Json::array();
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return found;
    // Starts at 1, since argument 0 is the program's name.
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument(arguments[i]);
        // The length is tested first, because the comparison reads as many characters as the
        // switch has, and a shorter argument does not have them. An argument that ends right after
        // the equals sign counts, with an empty value.
        if (argument.size() >= kSwitch.size() &&
            CompareStringOrdinal(argument.data(), static_cast<int>(kSwitch.size()), kSwitch.data(),
                                 static_cast<int>(kSwitch.size()), TRUE) == CSTR_EQUAL)
            found.push_back(narrow(std::wstring(argument.substr(kSwitch.size())).c_str()));
    }
    // The pointer array and the strings share one allocation, so one call frees both.
    LocalFree(arguments);
    return found;
}

// The program's windows with a title bar on this thread: what exists when it asks for an environment.
int titledWindows() {
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM counted) {
            // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a
            // window that just has a border would pass a test for nonzero. Visibility is not
            // asked, so hidden windows count too.
            if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) ++*reinterpret_cast<int*>(counted);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace

// --- the environment ------------------------------------------------------------------------------

Environment::Environment(std::string userDataFolder)
    : Object({{&IID_ICoreWebView2Environment, "ICoreWebView2Environment"},
              {&IID_ICoreWebView2Environment2, "ICoreWebView2Environment2"},
              {&IID_ICoreWebView2Environment3, "ICoreWebView2Environment3"},
              {&IID_ICoreWebView2Environment4, "ICoreWebView2Environment4"},
              {&IID_ICoreWebView2Environment5, "ICoreWebView2Environment5"}}),
      userDataFolder_(std::move(userDataFolder)) {}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    const std::wstring background = environmentText(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
    logCall("CreateCoreWebView2Controller", Json{{"parentIsWindow", IsWindow(parent) != FALSE},
                                                 {"backgroundVariable", background.empty() ? Json() : Json(narrow(background.c_str()))}});
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    watchProgramWindows();
    Engine& e = engine();
    ++e.controllersCreated;
    e.creatingFor = parent;
    if (!e.mainWindow) e.mainWindow = parent;
    auto controller = make<Controller>(this, parent, Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler));
    // A scenario that closes the window before the controller exists does so now, ahead of
    // the completion.
    if (!e.stepsStarted && !e.steps.empty() && e.steps.front().value("close", Json()) == "before-controller")
        startSteps();
    const ControllerPlan plan = nextControllerPlan();
    if (plan.delay > 0) after(realMilliseconds(plan.delay), [controller, plan] { controller->complete(plan.result); });
    else post([controller, plan] { controller->complete(plan.result); });
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    logCall("CreateWebResourceResponse", Json{{"status", statusCode}});
    return createResponse(content, statusCode, reasonPhrase, headers, response);
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) { return coString(WV2_DOUBLE_VERSION, version); }

HRESULT Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                              EventRegistrationToken* token) {
    return browserExited_.add("add_BrowserProcessExited", handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
    return browserExited_.remove("remove_BrowserProcessExited", token);
}

void Environment::raiseExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    if (exited_) return;
    exited_ = true;
    --engine().browsersRunning;
    // What it was still downloading goes with it.
    interruptDownloads(this);
    // The folder is free again: the event comes once the browser's processes are all gone.
    std::erase(engine().exitingFolders, userDataFolder_);
    const bool failed = kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    writeLog(Json{{"event", "BrowserProcessExited"}, {"kind", failed ? "failed" : "normal"}, {"t", sinceStart()}});
    auto args = makeBrowserExitedArgs(kind);
    browserExited_.raise(static_cast<ICoreWebView2Environment*>(this), args.get());
}

void Environment::lastControllerClosed() {
    if (exited_ || controllers_.empty()) return;
    // The browser holds the profile folder until it has exited (the IDL: BrowserProcessExited comes
    // "after all resources have been released (including the user data folder)"); how long it
    // takes is not documented: the scenario says.
    engine().exitingFolders.push_back(userDataFolder_);
    const Json after = engine().options.value("exitAfterClose", Json(0));
    if (after.is_string()) return;  // "never"
    Com<Environment> self = Com<Environment>::retain(this);
    wv2double::after(realMilliseconds(after.get<double>()), [self] { self->raiseExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL); });
}

void Environment::raiseFailed(const Json& settings) {
    ProcessFailure failure{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
                           settings.value("exitCode", -1073741819), {}};
    const auto current = controllers_;
    for (Controller* controller : current)
        if (controller->webView()) controller->webView()->processFailed(failure);
}

void Environment::controllerClosed(Controller*) {
    for (Controller* controller : controllers_)
        if (!controller->gone()) return;
    lastControllerClosed();
}

void Environment::browserExits(const Json& settings, std::function<void()> done) {
    // The second exit of the same browser raises nothing, but still calls done, because a scenario
    // step may be waiting for it to go on.
    if (exited_) {
        done();
        return;
    }
    // The folder counts as held from here until raiseExited takes it off the list. A controller
    // completed on it in between is refused in Controller::complete.
    engine().exitingFolders.push_back(userDataFolder_);
    for (Controller* controller : controllers_) controller->browserGone();
    // The second event is posted and runs after this call has returned, when the program may have
    // released its own reference. This one keeps the environment alive until then.
    Com<Environment> self = Com<Environment>::retain(this);
    // The two events come in no promised order; each scenario picks one.
    if (settings.value("order", "failed-first") == "exited-first") {
        // The first event is raised within this call and the second goes to the end of the queue,
        // so work that was already posted, also by the first event's handlers, runs between the
        // two.
        raiseExited();
        post([self, settings, done] {
            self->raiseFailed(settings);
            done();
        });
    } else {
        raiseFailed(settings);
        post([self, done] {
            self->raiseExited();
            done();
        });
    }
}

Engine& engine() {
    // Built on first use, when loadEngine reads the scenario; later calls return the same object.
    static Engine instance = loadEngine();
    return instance;
}

// Interface names in the scenario's "withhold" list must match exactly, letter case included.
// Without the list nothing is withheld.
bool withheld(const char* interfaceName) {
    for (const auto& name : engine().options.value("withhold", Json::array()))
        if (name == interfaceName) return true;
    return false;
}

// An indent of -1 writes the whole object on one line, so one call makes one line of the log. The
// replace handler puts a substitute character for invalid UTF-8, where the default would throw.
void writeLog(const Json& line) { appendLogLine(line.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// The fields are merged into the line beside the call's name, so a field that is itself named
// "call" would overwrite it.
void logCall(const char* name, Json fields) {
    Json line{{"call", name}};
    for (auto& [key, value] : fields.items()) line[key] = value;
    writeLog(line);
    // While a recording list is set, the names are collected there as well, in call order.
    if (engine().recording) engine().recording->push_back(name);
}

void logRefusedInterface(REFIID riid) {
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(riid, text, 40);
    writeLog(Json{{"call", "QueryInterface"}, {"iid", narrow(text)}, {"answer", "E_NOINTERFACE"}});
}

HRESULT unimplementedCall(const char* name) {
    logCall(name, Json{{"unimplemented", true}});
    return E_NOTIMPL;
}

// Does not run the work inside the call, even on the queue's own thread. The entry is stored
// before its message is sent, so the message finds it.
void post(std::function<void()> fn) {
    ensureQueue();
    gPosted.push_back(std::move(fn));
    PostMessageW(gQueue, kRun, 0, 0);
}

// Takes real milliseconds; a time on the double's clock must go through realMilliseconds first.
// The work runs once, and later than asked if a handler of the program is running when the timer
// fires.
void after(unsigned milliseconds, std::function<void()> fn) {
    ensureQueue();
    const UINT_PTR id = gNextTimer++;
    gTimers[id] = std::move(fn);
    SetTimer(gQueue, id, milliseconds, nullptr);
}

ULONGLONG sinceStart() { return GetTickCount64() - engine().startTick; }

std::string authorityOf(const std::string& uri) {
    if (!uri.starts_with("http://") && !uri.starts_with("https://")) return {};
    const std::size_t start = uri.find("://") + 3;
    std::string authority = uri.substr(start, uri.find_first_of("/?#", start) - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return authority;
}

// The scenario's clock says how many times faster than real time the double runs: at 10, a delay
// of 5000 becomes 500. Zero or a negative clock counts as 1, which also avoids the division by
// zero.
unsigned realMilliseconds(double doubleMilliseconds) {
    const double clock = engine().clock > 0 ? engine().clock : 1.0;
    return static_cast<unsigned>(doubleMilliseconds / clock);
}

HRESULT createEnvironment(const std::string& userDataFolder, ICoreWebView2EnvironmentOptions*,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    ensureQueue();
    if (!handler) return E_POINTER;
    auto done = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
    const HRESULT result = nextEnvironmentResult();
    if (FAILED(result)) {
        post([done, result] {
            HandlerScope running;
            done->Invoke(result, nullptr);
        });
        return S_OK;
    }
    auto environment = make<Environment>(userDataFolder);
    ++engine().browsersRunning;
    post([done, environment] {
        HandlerScope running;
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// --- the controller ---------------------------------------------------------------------------------

Controller::Controller(Environment* environment, HWND parent,
                       Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler)
    : Object({{&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
              {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
              {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
              {&IID_ICoreWebView2Controller4, "ICoreWebView2Controller4"}}),
      environment_(Com<Environment>::retain(environment)),
      parent_(parent),
      pending_(std::move(handler)) {
    environment->adopt(this);
    // Read as the controller is made: the variable "becomes the initial value of
    // Controller::DefaultBackgroundColor" (ICoreWebView2ControllerOptions3's documentation), and
    // sets it only that once (the IDL).
    if (auto color = backgroundVariable(environmentText(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR"))) background_ = *color;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WebView2DoubleHost";
    RegisterClassExW(&wc);
    // The engine's window comes with the call, as the real one's does; the parent's destruction
    // reaches it before the parent's last message.
    host_ = CreateWindowExW(0, wc.lpszClassName, L"engine double", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                            nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    AddRef();  // the host window's reference, dropped when it is destroyed
    // The runtime's window takes drags itself: OLE hands a drag to the window under the pointer
    // that has a drop target, so a target on the program's window above it is never asked.
    static const bool ole = SUCCEEDED(OleInitialize(nullptr));
    dropTarget_ = makeRuntimeDropTarget(this);
    if (ole) RegisterDragDrop(host_, dropTarget_.get());
}

Controller::~Controller() { environment_->forget(this); }

LRESULT CALLBACK Controller::hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        // Where a page would be drawn, the engine's background: a screenshot shows what it paints.
        if (auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            RECT client{};
            GetClientRect(window, &client);
            HBRUSH brush = CreateSolidBrush(RGB(self->background_.R, self->background_.G, self->background_.B));
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
            return 1;
        }
    }
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        if (auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            Com<Controller> held = Com<Controller>::retain(self);
            runGuarded([&] { self->keyDown(message, wParam, lParam); });
            return 0;
        }
    }
    if (message == WM_DESTROY) {
        RevokeDragDrop(window);
        if (auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->host_ = nullptr;
            // The program's window went with the controller still open: the engine's samples close
            // it first. What the runtime makes of it is not documented; it is recorded.
            if (self->webView_ && !self->closedByProgram_)
                writeLog(Json{{"event", "ParentWindowDestroyedBeforeClose"}, {"view", self->webView_->index()}});
            runGuarded([self] { self->parentGone(); });
            self->Release();
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Controller::parentGone() {
    if (!pending_) return;
    // The parent is being destroyed while the controller is still being made: creation ends now.
    auto handler = std::move(pending_);
    abandoned_ = true;
    writeLog(Json{{"event", "ControllerCreationAborted"}, {"result", hresultHex(E_ABORT)}});
    handler->Invoke(E_ABORT, nullptr);
    environment_->controllerClosed(this);
}

void Controller::complete(HRESULT result) {
    // No handler left means that parentGone has already answered with E_ABORT.
    if (!pending_) return;
    auto handler = std::move(pending_);
    // A browser still holds the profile folder: the new environment's controller is refused for
    // the runtime's state.
    const bool folderHeld = SUCCEEDED(result) && browserStillOn(environment_->userDataFolder());
    if (folderHeld) result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (FAILED(result)) {
        writeLog(Json{{"event", "ControllerCreationFailed"}, {"result", hresultHex(result)}, {"folderHeld", folderHeld}});
        // Destroying the window sends WM_DESTROY right away, but the handler has been moved out,
        // so parentGone stays silent and the program hears this result alone. It also drops the
        // window's reference; the queued lambda's reference keeps this object alive for the lines
        // below.
        if (host_) DestroyWindow(host_);
        HandlerScope running;
        handler->Invoke(result, nullptr);
        return;
    }
    webView_ = make<WebView>(this);
    // The first web view becomes the main one. A later one takes the place just when Close has
    // cleared it, for instance after the program has recovered from a crash.
    if (!engine().main) engine().main = webView_.get();
    // The engine's window is shown with its first frame before the program hears of the
    // controller: what the program puts afterwards comes too late for it (the IDL's known issue,
    // "setting the color by API can still leave the app with a white flicker").
    const COREWEBVIEW2_COLOR& frame = background_;
    writeLog(Json{{"event", "ControllerCreated"}, {"view", webView_->index()}, {"firstFrame", {frame.R, frame.G, frame.B, frame.A}}});
    ShowWindow(host_, SW_SHOWNA);
    // Forgets what was put before the web view existed. Until the program puts a value again,
    // get_IsVisible answers true.
    visible_.reset();
    // Asked before controllerMade records this controller, because the answer decides below
    // whether a planned browser exit is due.
    const bool first = !environment_->hasController();
    environment_->controllerMade();
    {
        HandlerScope running;
        handler->Invoke(S_OK, this);
    }
    // A browser that dies during a recovery: the environment made for it fails as soon as it has
    // a web view.
    Engine& e = engine();
    // One pending exit is used up by the first controller of an environment, so with two pending,
    // two environments in a row fail.
    if (first && e.browserExitsPending > 0) {
        --e.browserExitsPending;
        Com<Environment> environment = environment_;
        // Posted, not called, so that complete has returned before the browser goes. The captured
        // reference keeps the environment alive until then.
        post([environment] { environment->browserExits(engine().browserExit, [] {}); });
    }
}

// -1 stands in the log for a controller whose web view is not made yet; real numbers start at 0 as
// places in the engine's list of views.
int Controller::viewIndex() const { return webView_ ? static_cast<int>(webView_->index()) : -1; }

HRESULT Controller::get_IsVisible(BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = visible_.value_or(true) ? TRUE : FALSE;
    return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    logCall("put_IsVisible", Json{{"view", viewIndex()}, {"value", visible != FALSE}});
    // Recorded even when the host window is gone, since get_IsVisible answers from this value and
    // not from the window.
    visible_ = visible != FALSE;
    if (host_) ShowWindow(host_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    logCall("put_Bounds", Json{{"view", viewIndex()}, {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bounds_ = bounds;
    // Tells bounds put by the program from the initial ones, so the resize step can log null when
    // none were ever put.
    boundsPut_ = true;
    // A RECT holds edges and MoveWindow wants a size: {10, 20, 110, 70} is placed at 10, 20 with
    // 100 by 50.
    if (host_)
        MoveWindow(host_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    logCall("MoveFocus", Json{{"view", viewIndex()}, {"reason", static_cast<int>(reason)}});
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The keyboard's focus goes to the engine's window, where the page would have the keys.
    if (host_ && IsWindowVisible(host_)) SetFocus(host_);
    return S_OK;
}

namespace {

// The IDL's ICoreWebView2AcceleratorKeyPressedEventArgs(2): the key, and whether the host took it
// and whether the engine's own meaning of it stays on.
class AcceleratorKeyArgs final : public Object<unimplemented::ICoreWebView2AcceleratorKeyPressedEventArgs2> {
public:
    AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, LPARAM lParam)
        : Object({{&IID_ICoreWebView2AcceleratorKeyPressedEventArgs, "ICoreWebView2AcceleratorKeyPressedEventArgs"},
                  {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs2, "ICoreWebView2AcceleratorKeyPressedEventArgs2"}}),
          kind_(kind),
          key_(key),
          lParam_(lParam) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override { return give(kind_, value); }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override { return give(key_, value); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override { return give(static_cast<INT>(lParam_), value); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* value) override { return flag(browserKey, value); }
    HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
        browserKey = value != FALSE;
        return S_OK;
    }
    bool handled = false;
    bool browserKey = true;

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    LPARAM lParam_;
};

// The IDL's add_AcceleratorKeyPressed: a key is an accelerator when Ctrl or Alt is held or it maps
// to no character, and "The `Escape` key is always considered an accelerator".
bool isAccelerator(UINT message, WPARAM key) {
    if (key == VK_ESCAPE || message == WM_SYSKEYDOWN || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return true;
    return MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR) == 0;
}

}  // namespace

void Controller::keyDown(UINT message, WPARAM key, LPARAM lParam) {
    if (!webView_ || closed_) return;
    bool handled = false, browserKey = true;
    if (isAccelerator(message, key)) {
        auto args = make<AcceleratorKeyArgs>(
            message == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
            static_cast<UINT>(key), lParam);
        accelerator_.raise(static_cast<ICoreWebView2Controller*>(this), args.get());
        handled = args->handled;
        browserKey = args->browserKey;
        writeLog(Json{{"event", "AcceleratorKeyPressed"}, {"view", viewIndex()}, {"key", static_cast<unsigned>(key)},
                      {"handled", handled}});
    }
    webView_->keyPressed(static_cast<UINT>(key), handled, browserKey);
}

HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
    return accelerator_.add("add_AcceleratorKeyPressed", handler, token);
}

HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
    return accelerator_.remove("remove_AcceleratorKeyPressed", token);
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
    logCall("NotifyParentWindowPositionChanged", Json{{"view", viewIndex()}});
    return S_OK;
}

HRESULT Controller::Close() {
    logCall("Close", Json{{"view", viewIndex()}, {"t", sinceStart()}});
    closedByProgram_ = true;
    if (closed_ && !host_) return S_OK;
    closed_ = true;
    if (host_) DestroyWindow(host_);
    if (engine().main == webView_.get()) engine().main = nullptr;
    if (webView_) engine().views[webView_->index()] = nullptr;
    environment_->controllerClosed(this);
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webView) {
    if (!webView) return E_POINTER;
    *webView = nullptr;
    // A closed controller refuses in the same way as one whose web view does not exist; the output
    // has been set to null by then.
    if (closed_ || !webView_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *webView = webView_.get();
    // The caller gets a reference of its own and has to release it.
    webView_->AddRef();
    return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) { return give(background_, color); }

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
    // The IDL: "The only supported alpha values are 0 and 255, all other values will result in
    // E_INVALIDARG."
    const HRESULT result = color.A == 0 || color.A == 255 ? S_OK : E_INVALIDARG;
    logCall("put_DefaultBackgroundColor",
            Json{{"view", viewIndex()}, {"rgba", {color.R, color.G, color.B, color.A}}, {"result", hresultHex(result)}});
    if (FAILED(result)) return result;
    background_ = color;
    // Asks for the background to be erased, which sends WM_ERASEBKGND to hostProc, where the new
    // colour is painted.
    if (host_) InvalidateRect(host_, nullptr, TRUE);
    return S_OK;
}

// --- the profile ----------------------------------------------------------------------------------

HRESULT Profile::get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) { return give(scheme_, value); }

HRESULT Profile::put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) {
    // Indexed by the enumeration's values, so the order must stay auto 0, light 1, dark 2. The
    // range check below runs before the lookup; a value outside it is logged as a number and
    // refused.
    static const char* names[] = {"auto", "light", "dark"};
    const bool known = value >= COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO && value <= COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK;
    logCall("put_PreferredColorScheme", Json{{"value", known ? Json(names[value]) : Json(static_cast<int>(value))}});
    if (!known) return E_INVALIDARG;
    scheme_ = value;
    return S_OK;
}

// --- the system's setting -------------------------------------------------------------------------

Json switchAppsTheme(const Json& step) {
    // Changes the current user's real setting in the registry, which keeps the new value after the
    // step. "dark" writes 0, and other text writes 1 for light.
    const std::string theme = step["appsTheme"].get<std::string>();
    const DWORD light = theme == "dark" ? 0 : 1;
    const LSTATUS written = RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                            L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
    // The Settings app's broadcast names the setting; a null or another lParam is another change.
    const Json broadcast = step.value("broadcast", Json("ImmersiveColorSet"));
    // A named variable because lParam points into it: the text has to outlive the broadcast below.
    const std::wstring setting = broadcast.is_string() ? widen(broadcast.get<std::string>()) : std::wstring();
    const LPARAM lParam = broadcast.is_string() ? reinterpret_cast<LPARAM>(setting.c_str()) : 0;
    DWORD_PTR answer = 0;
    // Returns once the windows have handled the message, or skips one that hangs. The program has
    // therefore heard of the change before the step's result is queued.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, lParam, SMTO_ABORTIFHUNG, 5000, &answer);
    return Json{{"appsTheme", theme}, {"broadcast", broadcast}, {"written", written == ERROR_SUCCESS}};
}

HRESULT Controller::get_AllowExternalDrop(BOOL* value) {
    if (!value) return E_POINTER;
    *value = allowExternalDrop_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT Controller::put_AllowExternalDrop(BOOL value) {
    logCall("put_AllowExternalDrop", Json{{"view", viewIndex()}, {"value", value != FALSE}});
    allowExternalDrop_ = value != FALSE;
    return S_OK;
}

// --- the steps ----------------------------------------------------------------------------------------

namespace {

// Writes a step's line: its number in the list, counted from 0, together with what the step found
// out.
void result(std::size_t index, Json fields) {
    Json line{{"step", index}};
    for (auto& [key, value] : fields.items()) line[key] = value;
    writeLog(line);
}

void closeWindow(HWND window) {
    // As through the window's system menu.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Declared ahead because next queues runStep, which itself calls next.
void runStep(std::size_t index);

// The addresses a step's navigation is redirected to ("redirects").
std::vector<std::wstring> redirectsOf(const Json& step) {
    std::vector<std::wstring> hops;
    for (const auto& hop : step.value("redirects", Json::array())) hops.push_back(widen(hop.get<std::string>()));
    return hops;
}

// A window of another program, shown and left where it is (the double's own, made once).
HWND anotherProgramsWindow() {
    static HWND window = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"WebView2DoubleElsewhere";
        RegisterClassExW(&wc);
        HWND made = CreateWindowExW(0, wc.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                    nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(made, SW_SHOWNORMAL);
        return made;
    }();
    return window;
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::string titleOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return narrow(text);
}

// The visible windows this thread's window owns (the program's questions about it).
std::vector<HWND> ownedWindows(HWND window) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{window, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetWindow(candidate, GW_OWNER) == s->owner && IsWindowVisible(candidate)) s->found.push_back(candidate);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HHOOK gWatch = nullptr;

// What the user sees of the program's own windows, as they are shown and hidden.
LRESULT CALLBACK watchProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && sent && sent->message == WM_WINDOWPOSCHANGED) {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(sent->lParam);
        if (position && (position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
            const bool shown = (position->flags & SWP_SHOWWINDOW) != 0;
            const std::wstring kind = classOf(sent->hwnd);
            if (kind == L"WebViewShellLoadingBar") {
                RECT rect{};
                GetWindowRect(sent->hwnd, &rect);
                // Above every window of the engine's in the client area (the z-order's earlier ones).
                bool above = true;
                for (HWND before = GetWindow(sent->hwnd, GW_HWNDPREV); before; before = GetWindow(before, GW_HWNDPREV))
                    if (classOf(before) == L"WebView2DoubleHost") above = false;
                writeLog(Json{{"event", "indicator"}, {"shown", shown}, {"t", sinceStart()},
                              {"window", titleOf(GetParent(sent->hwnd))},
                              {"size", {rect.right - rect.left, rect.bottom - rect.top}}, {"aboveEngine", above}});
            } else if (kind == L"WebViewShellFullscreenNotice" || kind == L"WebViewShellOriginBar") {
                Json line{{"event", kind == L"WebViewShellOriginBar" ? "originBar" : "notice"}, {"shown", shown},
                          {"t", sinceStart()}, {"window", titleOf(GetParent(sent->hwnd))}};
                if (shown) line["texts"] = controlTexts(sent->hwnd);
                writeLog(line);
            } else if (kind == L"WebViewShellQuestion") {
                if (shown) ++engine().questionsShown;
                Json line{{"event", "question"}, {"shown", shown}, {"t", sinceStart()}};
                if (shown) {
                    line["title"] = titleOf(sent->hwnd);
                    line["owner"] = titleOf(GetWindow(sent->hwnd, GW_OWNER));
                    line["texts"] = controlTexts(sent->hwnd);
                    for (HWND child = GetWindow(sent->hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                        if (classOf(child) == L"Button" &&
                            (GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                            line["default"] = titleOf(child);
                }
                writeLog(line);
            }
        }
    }
    return CallNextHookEx(gWatch, code, wParam, lParam);
}

HWND findButton(HWND window, const std::wstring& text) {
    struct Search {
        const std::wstring& text;
        HWND found = nullptr;
    } search{text};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {}, label[256] = {};
            GetClassNameW(child, name, 64);
            GetWindowTextW(child, label, 256);
            if (_wcsicmp(name, L"Button") == 0 && s->text == readText(label) && IsWindowVisible(child)) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The program's notifications on screen, in the order the thread's windows list them.
std::vector<HWND> notificationWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) {
            if (IsWindowVisible(candidate) && classOf(candidate) == L"WebViewShellNotification")
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(candidate);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A button of the window, or of a question of the program's about it; or, with `notification`,
// of the program's notification that says that.
HWND findButtonShown(HWND window, const std::wstring& text, const std::string& notification = {}) {
    if (!notification.empty()) {
        for (HWND shown : notificationWindows()) {
            bool says = false;
            for (const auto& each : controlTexts(shown)) says = says || each == notification;
            if (says)
                if (HWND button = findButton(shown, text)) return button;
        }
        return nullptr;
    }
    if (HWND button = findButton(window, text)) return button;
    for (HWND owned : ownedWindows(window))
        if (HWND button = findButton(owned, text)) return button;
    return nullptr;
}

Json textsShown(HWND window) {
    Json texts = controlTexts(window);
    for (HWND owned : ownedWindows(window))
        for (auto& text : controlTexts(owned)) texts.push_back(text);
    return texts;
}

// The program's titled windows, as the system asks them when the session ends.
std::vector<HWND> programWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION && IsWindowVisible(window) &&
                classOf(window) != L"WebView2DoubleElsewhere")
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

NavigationPlan planOf(const Json& step) {
    NavigationPlan plan;
    plan.redirects = redirectsOf(step);
    if (step.contains("fail")) plan.fail = errorStatusNamed(step["fail"].get<std::string>());
    plan.stall = step.value("stall", false);
    plan.form = step.value("form", false);
    plan.paintAfter = step.value("paintAfter", 0u);
    if (step.contains("title")) plan.title = step["title"].get<std::string>();
    if (step.contains("beforeUnload"))
        plan.beforeUnload = step["beforeUnload"].is_string() ? step["beforeUnload"].get<std::string>()
                                                             : (step["beforeUnload"].get<bool>() ? "ask" : "");
    return plan;
}

// Goes through the queue instead of calling runStep, so that what the last step caused can run
// first and a long scenario does not nest its calls.
void next(std::size_t index) {
    post([index] { runStep(index + 1); });
}

// The window is closed before the controller's completion, which is posted after this.
void closeBeforeController(std::size_t index) {
    // With no delay planned for the controller, the messages are queued as close, step 1,
    // completion. If the program destroys its window on the close, parentGone answers E_ABORT, and
    // the completion then finds no handler.
    result(index, Json{{"close", "before-controller"}});
    if (engine().creatingFor) closeWindow(engine().creatingFor);
    next(index);
}


void runStep(std::size_t index) {
    Engine& e = engine();
    if (index >= e.steps.size()) {
        writeLog(Json{{"scenario", "done"}});
        return;
    }
    const Json& step = e.steps[index];
    if (step.contains("close") && step["close"] == "before-controller") {
        closeBeforeController(index);
        return;
    }
    // The main web view, or the one the step names by its place among all made ("view": 1 is the
    // first popup's).
    WebView* view = e.main;
    if (step.contains("view")) {
        const auto at = step["view"].get<std::size_t>();
        view = at < e.views.size() ? e.views[at] : nullptr;
    }
    // The window the step acts on: the named web view's, else the main window, which may have no
    // web view (the program shows its own error page there when none can be made).
    HWND window = view ? view->parentWindow() : step.contains("view") ? nullptr : e.mainWindow;
    if (step.contains("click") && window) {
        // As the user clicks one of the window's own buttons, or a button of a question of the
        // program's about the window, by its text, once it is there (5 s at most).
        const std::wstring text = widen(step["click"].get<std::string>());
        const std::string notification = step.value("notification", "");
        const auto deadline = GetTickCount64() + step.value("timeout", 5000);
        auto attempt = std::make_shared<std::function<void()>>();
        *attempt = [index, window, text, notification, deadline, attempt] {
            HWND button = IsWindow(window) ? findButtonShown(window, text, notification) : nullptr;
            if (!button && GetTickCount64() < deadline) {
                after(50, *attempt);
                return;
            }
            const Json shown = IsWindow(window) ? textsShown(window) : Json::array();
            if (button) PostMessageW(button, BM_CLICK, 0, 0);
            // The cycle ends once this has returned.
            post([index, shown, clicked = button != nullptr, attempt] {
                *attempt = nullptr;
                result(index, Json{{"clicked", clicked}, {"shown", shown}});
                next(index);
            });
        };
        (*attempt)();
        return;
    }
    if (step.value("await", "") == "closed") {
        // Until the program has closed the web view (its page may be asked first; 5 s at most).
        const std::size_t at = step.value("view", std::size_t{0});
        const auto deadline = GetTickCount64() + step.value("timeout", 5000);
        auto check = std::make_shared<std::function<void()>>();
        *check = [index, at, deadline, check] {
            const bool closed = at >= engine().views.size() || !engine().views[at];
            if (!closed && GetTickCount64() < deadline) {
                after(50, *check);
                return;
            }
            result(index, Json{{"closed", closed}});
            next(index);
            post([check] { *check = nullptr; });
        };
        (*check)();
        return;
    }
    if (step.value("await", "") == "errorPanel") {
        // Until the main window shows the program's error panel (5 s at most).
        const auto deadline = GetTickCount64() + step.value("timeout", 5000);
        auto check = std::make_shared<std::function<void()>>();
        *check = [index, deadline, check] {
            HWND main = engine().mainWindow;
            HWND panel = main ? FindWindowExW(main, nullptr, L"WebViewShellErrorPanel", nullptr) : nullptr;
            const bool shown = panel && IsWindowVisible(panel);
            if (!shown && GetTickCount64() < deadline) {
                after(50, *check);
                return;
            }
            result(index, Json{{"errorPanel", shown}});
            next(index);
            post([check] { *check = nullptr; });
        };
        (*check)();
        return;
    }
    if (step.value("await", "") == "question") {
        // Until a question of the program's is on screen (5 s at most).
        const auto deadline = GetTickCount64() + step.value("timeout", 5000);
        auto check = std::make_shared<std::function<void()>>();
        *check = [index, deadline, check] {
            bool shown = false;
            for (HWND each : programWindows()) shown = shown || classOf(each) == L"WebViewShellQuestion";
            if (!shown && GetTickCount64() < deadline) {
                after(50, *check);
                return;
            }
            result(index, Json{{"question", shown}});
            next(index);
            post([check] { *check = nullptr; });
        };
        (*check)();
        return;
    }
    if (step.value("await", "") == "document") {
        // Until the window's web view (a new one, maybe) shows a document it did not show yet.
        const int startView = e.main ? static_cast<int>(e.main->index()) : -1;
        const std::uint64_t startDocuments = e.main ? e.main->documents() : 0;
        const auto deadline = GetTickCount64() + step.value("timeout", 10000);
        auto check = std::make_shared<std::function<void()>>();
        *check = [index, startView, startDocuments, deadline, check] {
            WebView* main = engine().main;
            const bool shown = main && (static_cast<int>(main->index()) != startView || main->documents() > startDocuments);
            if (shown || GetTickCount64() >= deadline) {
                result(index, Json{{"document", shown ? Json(main->documents()) : Json()}, {"view", main ? Json(main->index()) : Json()}});
                next(index);
                // Not while it runs: the first check runs in place, not as a copy.
                post([check] { *check = nullptr; });
                return;
            }
            after(50, *check);
        };
        (*check)();
        return;
    }
    if (step.contains("close") && !view && window) {
        result(index, Json{{"close", true}});
        closeWindow(window);
        next(index);
        return;
    }
    if (step.contains("key")) {
        // A key pressed where the keyboard's focus is, through the message loop as typed keys come.
        static const std::map<std::string, UINT> keys{
            {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB}, {"F5", VK_F5}};
        const UINT key = named(keys, step["key"].get<std::string>(), UINT{VK_RETURN});
        HWND focus = GetFocus();
        if (focus) {
            PostMessageW(focus, WM_KEYDOWN, key, 1);
            PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        }
        post([index, focus = focus ? Json(titleOf(focus)) : Json()] {
            result(index, Json{{"key", true}, {"focus", focus}});
            next(index);
        });
        return;
    }
    if (step.contains("endSession")) {
        // As the system ends the session: each window is asked, then told it ends.
        const std::vector<HWND> windows = programWindows();
        Json answers = Json::array();
        for (HWND each : windows) answers.push_back(SendMessageW(each, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != 0);
        result(index, Json{{"endSession", true}, {"queryAnswers", answers}});
        for (HWND each : windows)
            if (IsWindow(each)) SendMessageW(each, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        next(index);
        return;
    }
    if (step.contains("network")) {
        // The network goes or comes back: the engine's requests fail meanwhile, and the system's
        // connectivity notification says so (the iphlpapi double's, where the program asked for it).
        const bool down = step["network"] == "down";
        e.networkDown = down;
        int told = -1;
        if (HMODULE helper = GetModuleHandleW(L"iphlpapi.dll"))
            if (auto tell = reinterpret_cast<int(WINAPI*)(int)>(reinterpret_cast<void*>(GetProcAddress(helper, "DoubleConnectivity"))))
                told = tell(down ? 1 : 3);  // NL_NETWORK_CONNECTIVITY_LEVEL_HINT: none, internet access
        post([index, down, told] {
            result(index, Json{{"network", down ? "down" : "up"}, {"notified", told}});
            next(index);
        });
        return;
    }
    if (step.contains("host")) {
        e.hosts[step["host"].get<std::string>()] = step.value("state", "up");
        result(index, Json{{"host", step["host"]}, {"state", step.value("state", "up")}});
        next(index);
        return;
    }
    if (step.contains("windows")) {
        // What the user sees of the program's windows now, once what the program scheduled has run.
        post([index] {
            result(index, Json{{"titledWindows", windowsAsSeen()}});
            next(index);
        });
        return;
    }
    if (step.contains("wait")) {
        const unsigned ms = step["wait"].get<unsigned>();
        after(ms, [index, ms] {
            result(index, Json{{"waited", ms}});
            runStep(index + 1);
        });
        return;
    }
    if (step.contains("dpi") && window) {
        // The window moved to a monitor of another scale: the system sends WM_DPICHANGED with the
        // rectangle it suggests, the window's size scaled from its old dots per inch, same corner.
        const int dpi = step["dpi"].get<int>(), before = step.value("from", 96);
        RECT rect{};
        GetWindowRect(window, &rect);
        RECT suggested{rect.left, rect.top, rect.left + MulDiv(rect.right - rect.left, dpi, before),
                       rect.top + MulDiv(rect.bottom - rect.top, dpi, before)};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        post([index, window, suggested] {
            RECT now{};
            GetWindowRect(window, &now);
            result(index, Json{{"suggested", {suggested.left, suggested.top, suggested.right, suggested.bottom}},
                               {"followed", EqualRect(&now, &suggested) != FALSE}});
            next(index);
        });
        return;
    }
    if (!view) {
        result(index, Json{{"error", "no web view"}});
        next(index);
        return;
    }
    if (step.contains("navigate") && step.value("async", false)) {
        // The next step runs while the page is left (its beforeunload may be asking).
        view->navigateAsPage(step["navigate"].get<std::string>(), step.value("userInitiated", false), false, planOf(step),
                             [index](bool cancelled) {
                                 writeLog(Json{{"event", "NavigationSettled"}, {"step", index}, {"cancelled", cancelled}});
                             });
        result(index, Json{{"navigate", "pending"}});
        next(index);
    } else if (step.contains("navigate")) {
        view->navigateAsPage(step["navigate"].get<std::string>(), step.value("userInitiated", false), step.value("frame", false),
                             planOf(step), [index](bool cancelled) {
                                 result(index, Json{{"cancelled", cancelled}});
                                 next(index);
                             });
    } else if (step.contains("request")) {
        view->request(step, [index](Json fields) {
            result(index, std::move(fields));
            next(index);
        });
    } else if (step.contains("invoke")) {
        view->invoke(step["invoke"], [index](Json fields) {
            result(index, std::move(fields));
            next(index);
        });
    } else if (step.contains("open")) {
        std::optional<std::pair<UINT32, UINT32>> size, position;
        if (step.contains("size")) size.emplace(step["size"][0].get<UINT32>(), step["size"][1].get<UINT32>());
        if (step.contains("position")) position.emplace(step["position"][0].get<UINT32>(), step["position"][1].get<UINT32>());
        const bool userInitiated = step.value("userInitiated", true);
        NavigationPlan plan = planOf(step);
        plan.download = step.value("download", false);
        plan.downloadStep = step;
        if (step.value("async", false)) {
            // The next step runs while the program is still answering (making the popup's web view).
            view->open(step["open"].get<std::string>(), size, plan, [index](std::string outcome) {
                writeLog(Json{{"event", "NewWindowSettled"}, {"step", index}, {"outcome", outcome}});
            }, position, userInitiated);
            result(index, Json{{"outcome", "pending"}});
            next(index);
            return;
        }
        view->open(step["open"].get<std::string>(), size, plan, [index](std::string outcome) {
            result(index, Json{{"outcome", outcome}});
            next(index);
        }, position, userInitiated);
    } else if (step.contains("dialog")) {
        view->dialog(step, [index](Json fields) {
            result(index, std::move(fields));
            next(index);
        });
    } else if (step.contains("fullscreen")) {
        // An element of the page enters or leaves full screen (its requestFullscreen or
        // exitFullscreen): ContainsFullScreenElementChanged.
        view->fullscreen(step["fullscreen"].get<bool>());
        post([index, view] {
            result(index, Json{{"fullscreen", view->containsFullScreen()}});
            next(index);
        });
    } else if (step.contains("download") || step.contains("permission")) {
        // With "async", the next step runs while the program answers (its question may be open);
        // the result is logged when the request settles.
        const bool async = step.value("async", false);
        auto settled = [index, async](Json fields) {
            if (!async) {
                result(index, std::move(fields));
                next(index);
                return;
            }
            Json line{{"event", "StepSettled"}, {"step", index}};
            for (auto& [key, value] : fields.items()) line[key] = value;
            writeLog(line);
        };
        if (step.contains("download")) view->download(step, settled);
        else view->permission(step, settled);
        if (async) {
            result(index, Json{{"pending", true}});
            next(index);
        }
    } else if (step.contains("notify")) {
        view->notify(step, [index](Json fields) {
            result(index, std::move(fields));
            next(index);
        });
    } else if (step.contains("type")) {
        // The user types into a field of the page: the program's page script, when it listens for
        // the page's input events, reports the first of the document's.
        const bool reported = view->scriptReportsTyping();
        if (reported) view->postFromPage(R"({"typed":true,"key":")" + view->bridgeKey() + "\"}");
        post([index, reported] {
            result(index, Json{{"typedReported", reported}});
            next(index);
        });
    } else if (step.contains("notifyClose")) {
        closeNotificationFromPage(step["notifyClose"].get<int>());
        post([index] {
            result(index, Json{{"notifyClose", true}});
            next(index);
        });
    } else if (step.contains("maximize")) {
        ShowWindow(view->parentWindow(), SW_MAXIMIZE);
        post([index, view] {
            result(index, Json{{"maximized", IsZoomed(view->parentWindow()) != FALSE}});
            next(index);
        });
    } else if (step.contains("external")) {
        view->external(step["external"].get<std::string>(), [index](bool cancelled) {
            result(index, Json{{"cancelled", cancelled}});
            next(index);
        });
    } else if (step.contains("crash")) {
        crash(view, step, [index](Json fields) {
            result(index, std::move(fields));
            runStep(index + 1);
        });
    } else if (step.contains("resize")) {
        const int width = step["resize"][0].get<int>(), height = step["resize"][1].get<int>();
        HWND window = view->parentWindow();
        RECT outer{}, client{};
        GetWindowRect(window, &outer);
        GetClientRect(window, &client);
        SetWindowPos(window, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                     height + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        post([index, view] {
            HWND window = view->parentWindow();
            RECT client{};
            GetClientRect(window, &client);
            const RECT& b = view->controller()->bounds();
            Json bounds = view->controller()->boundsPut() ? Json{b.left, b.top, b.right, b.bottom} : Json();
            result(index, Json{{"bounds", bounds}, {"client", {client.right, client.bottom}}});
            next(index);
        });
    } else if (step.contains("move")) {
        SetWindowPos(view->parentWindow(), nullptr, step["move"][0].get<int>(), step["move"][1].get<int>(), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        post([index] {
            result(index, Json{{"moved", true}});
            next(index);
        });
    } else if (step.contains("activate")) {
        // As a click on the window's title: it becomes the active window; "elsewhere": the user
        // went on in another program's window.
        HWND window = step["activate"] == "elsewhere" ? anotherProgramsWindow() : view->parentWindow();
        SetForegroundWindow(window);
        SetActiveWindow(window);
        post([index, window] {
            result(index, Json{{"active", GetActiveWindow() == window}, {"foreground", GetForegroundWindow() == window}});
            next(index);
        });
    } else if (step.contains("minimize") || step.contains("restore")) {
        const bool minimize = step.contains("minimize");
        ShowWindow(view->parentWindow(), minimize ? SW_MINIMIZE : SW_RESTORE);
        post([index, view] {
            auto visible = view->controller()->lastVisible();
            result(index, Json{{"visible", visible ? Json(*visible) : Json()}});
            next(index);
        });
    } else if (step.contains("await")) {
        // Until the window is shown again (a second start asked for it), or the time-out.
        const auto deadline = GetTickCount64() + step.value("timeout", 30000);
        auto check = std::make_shared<std::function<void()>>();
        *check = [index, view, deadline, check] {
            HWND window = view->parentWindow();
            const bool restored = !IsIconic(window) && IsWindowVisible(window);
            if (restored || GetTickCount64() >= deadline) {
                result(index, Json{{"restored", restored}, {"foreground", GetForegroundWindow() == window}});
                next(index);
                // Not while it runs: the first check runs in place, not as a copy.
                post([check] { *check = nullptr; });
                return;
            }
            after(50, *check);
        };
        (*check)();
    } else if (step.contains("hang")) {
        // The page's script keeps the program's thread busy: no message is handled meanwhile.
        const unsigned ms = step["hang"].get<unsigned>();
        Sleep(ms);
        result(index, Json{{"hung", ms}});
        next(index);
    } else if (step.contains("drag")) {
        // Ended once what the program scheduled during the drag has run.
        Json ended = dragOnto(view->parentWindow(), step);
        post([index, ended] {
            result(index, ended);
            next(index);
        });
    } else if (step.contains("appsTheme")) {
        // Ended once what the program scheduled on hearing of it has run.
        Json switched = switchAppsTheme(step);
        post([index, switched] {
            result(index, switched);
            next(index);
        });
    } else if (step.contains("close")) {
        result(index, Json{{"close", true}});
        closeWindow(view->parentWindow());
        next(index);
    } else {
        result(index, Json{{"error", "unknown step"}});
        next(index);
    }
}

}  // namespace

void watchProgramWindows() {
    if (!gWatch) gWatch = SetWindowsHookExW(WH_CALLWNDPROCRET, watchProc, nullptr, GetCurrentThreadId());
}

void startSteps() {
    Engine& e = engine();
    if (e.stepsStarted) return;
    // Set before anything runs, so a later or nested call does not start the scenario a second
    // time.
    e.stepsStarted = true;
    writeLog(Json{{"scenario", "start"}, {"steps", e.steps.size()}});
    // The close before the controller has to be queued ahead of the completion, so it is done
    // within this call. Another first step is posted and waits until the caller has returned.
    if (!e.steps.empty() && e.steps.front().value("close", Json()) == "before-controller") closeBeforeController(0);
    else post([] { runStep(0); });
}

}  // namespace wv2double

// --- the loader's entry points ------------------------------------------------------------------------

using namespace wv2double;

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The IDL's errors for a thread without the single-threaded apartment the engine needs.
    if (const HRESULT apartment = apartmentError(); FAILED(apartment)) {
        // The refusal is the return value alone: the handler is not called and no environment is
        // planned or made.
        logCall("CreateCoreWebView2EnvironmentWithOptions", Json{{"refused", hresultHex(apartment)}});
        return apartment;
    }
    const std::string folder = userDataFolder ? narrow(userDataFolder) : std::string();
    // Records the options, variables, command line and windows as they are at the moment of the
    // call, before anything is created. A null folder is logged as null, although the code below
    // goes on with empty text for it.
    logCall("CreateCoreWebView2EnvironmentWithOptions",
            Json{{"browserExecutableFolder", browserExecutableFolder ? Json(narrow(browserExecutableFolder)) : Json()},
                 {"userDataFolder", userDataFolder ? Json(folder) : Json()},
                 {"options", describeOptions(environmentOptions)},
                 {"loaderVariables", loaderVariables()},
                 {"hostCommandLine", narrow(GetCommandLineW())},
                 {"hostSwitches", hostSwitches()},
                 {"titledWindows", titledWindows()},
                 {"previousBrowserExited", !browserStillOn(folder)}});
    // The options are passed along but not read again: they were described in the log line above.
    return createEnvironment(folder, environmentOptions, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
    logCall("GetAvailableCoreWebView2BrowserVersionString",
            Json{{"browserExecutableFolder", browserExecutableFolder ? Json(narrow(browserExecutableFolder)) : Json()}});
    if (!versionInfo) return E_POINTER;
    *versionInfo = nullptr;
    // With "runtime" set to false in the scenario, the answer is the one for a machine without the
    // runtime, and the output stays null.
    if (!engine().options.value("runtime", true)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return coString(WV2_DOUBLE_VERSION, versionInfo);
}

STDAPI CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Goes through the entry point with options, so the log shows that name and null for each of
    // the three values.
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionStringWithOptions(PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR* versionInfo) {
    // Not offered by the double. The output is still cleared, so a caller that overlooks the
    // result does not read an uninitialized pointer.
    if (versionInfo) *versionInfo = nullptr;
    return E_NOTIMPL;
}

STDAPI CompareBrowserVersions(PCWSTR, PCWSTR, int* result) {
    // Zero would mean equal versions, but here it is just a defined value beside E_NOTIMPL.
    if (result) *result = 0;
    return E_NOTIMPL;
}
