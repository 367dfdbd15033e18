// The web view, its settings, and the event arguments and request and response objects the steps
// hand to the program.
#include <regex>

#include "double.hpp"

namespace wv2double {
namespace {

// --- settings -----------------------------------------------------------------------------------

#define WV2_DOUBLE_FLAG(Name, initial)                                        \
    bool Name##_ = initial;                                                   \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {              \
        if (!value) return E_POINTER;                                         \
        *value = Name##_ ? TRUE : FALSE;                                      \
        return S_OK;                                                          \
    }                                                                         \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {               \
        logCall("put_" #Name, Json{{"value", value != FALSE}});               \
        Name##_ = value != FALSE;                                             \
        return S_OK;                                                          \
    }

// Each value starts as the runtime's default.
class Settings final : public Object<unimplemented::ICoreWebView2Settings4> {
public:
    // Hands the base the four settings interfaces this object stands for, from the first version
    // to the fourth, each with its name as text. An interface added to the class needs its entry
    // here as well.
    Settings()
        : Object({{&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
                  {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
                  {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3"},
                  {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4"}}) {}

    // Each line gives the class a public field such as IsScriptEnabled_ with its getter and
    // setter. The setter logs the call and stores plain true or false, so a BOOL of 2 reads back
    // as TRUE. WebView::postFromPage and WebView::keyPressed read three of these fields directly,
    // without going through the getters.
    WV2_DOUBLE_FLAG(IsScriptEnabled, true)
    WV2_DOUBLE_FLAG(IsWebMessageEnabled, true)
    WV2_DOUBLE_FLAG(AreDefaultScriptDialogsEnabled, true)
    WV2_DOUBLE_FLAG(IsStatusBarEnabled, true)
    WV2_DOUBLE_FLAG(AreDevToolsEnabled, true)
    WV2_DOUBLE_FLAG(AreDefaultContextMenusEnabled, true)
    WV2_DOUBLE_FLAG(AreHostObjectsAllowed, true)
    WV2_DOUBLE_FLAG(IsZoomControlEnabled, true)
    WV2_DOUBLE_FLAG(IsBuiltInErrorPageEnabled, true)
    WV2_DOUBLE_FLAG(AreBrowserAcceleratorKeysEnabled, true)
    WV2_DOUBLE_FLAG(IsPasswordAutosaveEnabled, false)
    WV2_DOUBLE_FLAG(IsGeneralAutofillEnabled, true)

    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return coString(userAgent_, value); }
    // A null value is stored as an empty string, because a std::wstring must not be built from a
    // null pointer.
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
        logCall("put_UserAgent", Json{{"value", narrow(value)}});
        userAgent_ = value ? value : L"";
        return S_OK;
    }

private:
    std::wstring userAgent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) WebView2Double";
};

// --- deferrals --------------------------------------------------------------------------------------

}  // namespace

// Ends the wait that whenSettled began. A second call returns S_OK and changes nothing. When the
// program completes the deferral while its handler still runs, onComplete is still empty, and
// whenSettled later finds the completed mark and settles the event itself.
HRESULT Deferral::Complete() {
    logCall("Deferral.Complete");
    if (completed) return S_OK;
    completed = true;
    deferralDone(this);
    // The continuation is posted rather than called, so the engine's next work does not run inside
    // the program's own call to Complete.
    if (onComplete) post(std::move(onComplete));
    return S_OK;
}

// An event has one deferral, made on the first request. Asking again hands out the same object
// with another reference, so a single Complete settles the event however often GetDeferral was
// called.
HRESULT Deferrable::deferral(ICoreWebView2Deferral** out) {
    if (!out) return E_POINTER;
    if (!deferral_) deferral_ = make<Deferral>();
    *out = deferral_.get();
    deferral_->AddRef();
    return S_OK;
}

// To be called after the handlers have been raised, since it looks at whether one of them took a
// deferral. With none taken, or one already completed, `settled` runs at once, before this
// returns. Otherwise it waits for Complete, and `stalled`, if given, runs after 5 s without one.
void Deferrable::whenSettled(const char* event, std::function<void()> settled, std::function<void()> stalled) {
    if (!deferral_ || deferral_->completed) {
        settled();
        return;
    }
    // The event waits for the deferral for as long as it takes, as the runtime's does.
    deferral_->event = event;
    // The callbacks passed in this file capture the event arguments, which own this deferral, so
    // the arguments and the answers in them stay alive while the event waits.
    deferral_->onComplete = std::move(settled);
    deferralOutstanding(deferral_.get());
    const std::string name = event;
    auto deferral = deferral_;
    // The timer holds its own reference to the deferral, so `completed` can still be read when it
    // fires. It only reports the delay: a Complete after, say, 7 s still runs `settled`, so a
    // caller can get both callbacks. That is why the callers here wrap their result callback with
    // once.
    after(5000, [name, deferral, stalled] {
        if (deferral->completed) return;
        writeLog(Json{{"event", name}, {"deferral", "not completed within 5 s"}});
        if (stalled) stalled();
    });
}

namespace {

// --- headers, requests and responses ------------------------------------------------------------

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// HTTP header names ignore case, so "Origin" and "origin" are the same header here.
bool sameName(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// Gives the first entry with this name, in list order. The output is set to null before the
// search, so a miss returns the not-found error together with a null string and not whatever the
// caller's variable held.
HRESULT findHeader(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
    if (!name || !value) return E_POINTER;
    *value = nullptr;
    for (const auto& [key, text] : headers)
        if (sameName(key, narrow(name))) return coString(widen(text), value);
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// A missing header is an ordinary answer here, S_OK with FALSE, where findHeader reports it as an
// error.
HRESULT containsHeader(const HeaderList& headers, LPCWSTR name, BOOL* value) {
    if (!name || !value) return E_POINTER;
    *value = FALSE;
    for (const auto& entry : headers)
        if (sameName(entry.first, narrow(name))) *value = TRUE;
    return S_OK;
}

// Owns its list, so a change made through this object stays with the one request it belongs to.
// ResponseHeaders, by contrast, works on a list that the response owns.
class RequestHeaders final : public Object<unimplemented::ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(HeaderList headers)
        : Object({{&IID_ICoreWebView2HttpRequestHeaders, "ICoreWebView2HttpRequestHeaders"}}), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return findHeader(headers_, name, value); }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override { return containsHeader(headers_, name, value); }
    // Replaces, whatever the case of the name: all entries with it are removed and the new one
    // goes to the end of the list. Both pointers are checked first, so a refused call leaves the
    // old value in place.
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        if (!name || !value) return E_POINTER;
        RemoveHeader(name);
        headers_.emplace_back(narrow(name), narrow(value));
        return S_OK;
    }
    // Succeeds also when no entry had the name; SetHeader relies on this for a header that is new.
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        if (!name) return E_POINTER;
        std::erase_if(headers_, [&](const auto& entry) { return sameName(entry.first, narrow(name)); });
        return S_OK;
    }

private:
    HeaderList headers_;
};

// The request as the program's handler sees it. Its header object is made once, so every
// get_Headers call returns the same one and edits add up. WebView::resourceRequest keeps its own
// copy of the address, so put_Uri changes what get_Uri returns later and not the address written
// to the log.
class Request final : public Object<unimplemented::ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, HeaderList headers)
        : Object({{&IID_ICoreWebView2WebResourceRequest, "ICoreWebView2WebResourceRequest"}}),
          uri_(std::move(uri)),
          headers_(make<RequestHeaders>(std::move(headers))) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        // A scenario can make the request unreadable, as a runtime short of memory would.
        if (engine().options.contains("requestUriResult")) {
            // The output is cleared as well, so that a caller which ignores the result finds null
            // and not an old pointer.
            if (uri) *uri = nullptr;
            return optionResult("requestUriResult");
        }
        return coString(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        uri_ = uri ? uri : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return coString(method_, method); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
        method_ = method ? method : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        if (!content) return E_POINTER;
        *content = nullptr;  // a GET has no body
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        if (!headers) return E_POINTER;
        *headers = headers_.get();
        headers_->AddRef();
        return S_OK;
    }

private:
    std::wstring uri_;
    std::wstring method_ = L"GET";
    Com<RequestHeaders> headers_;
};

}  // namespace

// adopt takes over the reference the new object starts with; retaining it instead would add a
// second one that nobody releases.
Com<ICoreWebView2HttpRequestHeaders> makeRequestHeaders(std::vector<std::pair<std::string, std::string>> headers) {
    return Com<ICoreWebView2HttpRequestHeaders>::adopt(new RequestHeaders(std::move(headers)));
}

namespace {

// Answered by our own responses, so that the steps can read what the program made.
const IID kResponseDataIid = {0x5d1c2a4e, 0x7f3b, 0x4c8e, {0x9a, 0x61, 0x2b, 0x0d, 0x4e, 0x93, 0x17, 0xc5}};

class Response;

// A window onto the header list inside a Response, not a copy: what is appended here is at once
// visible to the response and to any other header object made from it.
class ResponseHeaders final : public Object<unimplemented::ICoreWebView2HttpResponseHeaders> {
public:
    explicit ResponseHeaders(Com<::ICoreWebView2WebResourceResponse> owner, HeaderList* headers)
        : Object({{&IID_ICoreWebView2HttpResponseHeaders, "ICoreWebView2HttpResponseHeaders"}}),
          owner_(std::move(owner)),
          headers_(headers) {}
    // Appends without looking for the name, so the same header can be there twice. GetHeader then
    // returns the first of the two, while the report built in WebView::resourceRequest keeps the
    // last.
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (!name || !value) return E_POINTER;
        headers_->emplace_back(narrow(name), narrow(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override { return containsHeader(*headers_, name, value); }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return findHeader(*headers_, name, value); }

private:
    Com<::ICoreWebView2WebResourceResponse> owner_;  // keeps the list alive
    HeaderList* headers_;
};

// What the program answers a request with. The values sit in the public `data`, which
// createResponse fills and responseData hands back for reading, so the steps see the program's
// later changes through the put_ methods too.
class Response final : public Object<unimplemented::ICoreWebView2WebResourceResponse> {
public:
    Response() : Object({{&IID_ICoreWebView2WebResourceResponse, "ICoreWebView2WebResourceResponse"}}) {}

    // Besides the real interfaces it answers the private kResponseDataIid with a plain pointer to
    // `data`. That pointer is not a COM object: it must not be released, and it is valid only
    // while the response lives.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out && IsEqualIID(riid, kResponseDataIid)) {
            *out = &data;  // no reference: the caller holds the response itself
            return S_OK;
        }
        return Object::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        if (!content) return E_POINTER;
        *content = data.content.get();
        if (*content) (*content)->AddRef();
        return S_OK;
    }
    // Keeps the stream itself and not its bytes. The body is read when the event settles, so the
    // content is whatever the stream holds at that time.
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        data.content = Com<IStream>::retain(content);
        return S_OK;
    }
    // Each call makes a new header object. Its first reference goes to the caller, and it holds
    // the response in turn, so the list outlives the program's own reference to the response.
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        if (!headers) return E_POINTER;
        *headers = new ResponseHeaders(Com<::ICoreWebView2WebResourceResponse>::retain(this), &data.headers);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        if (!status) return E_POINTER;
        *status = data.status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        data.status = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return coString(widen(data.reason), reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        data.reason = narrow(reason);
        return S_OK;
    }

    ResponseData data;
};

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
HeaderList parseHeaders(const std::string& text) {
    HeaderList headers;
    std::size_t start = 0;
    // Takes one line per turn. "A: 1\r\nB:2" is cut at the line feed in position 5, loses its
    // carriage return and gives A with "1"; the rest starts at 6, has no line feed and runs to the
    // end, giving B with "2". A final line break is therefore optional.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first colon, so a value may contain more of them, as an address does. A
        // line without a colon, an empty one included, is skipped without an error.
        if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Removes leading spaces, not tabs or trailing blanks. For a value made of spaces
            // alone the search returns npos, and the erase then empties it.
            value.erase(0, value.find_first_not_of(' '));
            headers.emplace_back(line.substr(0, colon), value);
        }
        start = end + 1;
    }
    return headers;
}

// --- event arguments ------------------------------------------------------------------------------------

// A file the page hands over with a message (postMessageWithAdditionalObjects).
class File final : public Object<unimplemented::ICoreWebView2File> {
public:
    explicit File(std::wstring path) : Object({{&IID_ICoreWebView2File, "ICoreWebView2File"}}), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override { return coString(path_, value); }

private:
    std::wstring path_;
};

// The fixed list of objects that came with a message. It holds a reference to each, so they live
// as long as the list does.
class ObjectList final : public Object<unimplemented::ICoreWebView2ObjectCollectionView> {
public:
    explicit ObjectList(std::vector<Com<IUnknown>> objects)
        : Object({{&IID_ICoreWebView2ObjectCollectionView, "ICoreWebView2ObjectCollectionView"}}), objects_(std::move(objects)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = static_cast<UINT32>(objects_.size());
        return S_OK;
    }
    // Valid indexes run from 0 to one below the count. Beyond that the call fails and leaves the
    // output untouched; otherwise the caller receives a reference of its own.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        if (!value) return E_POINTER;
        if (index >= objects_.size()) return E_INVALIDARG;
        *value = objects_[index].get();
        if (*value) (*value)->AddRef();
        return S_OK;
    }

private:
    std::vector<Com<IUnknown>> objects_;
};

// One message from the page, in the forms the program can ask for: as JSON, as a string, and with
// the files handed over beside it.
class WebMessageArgs final : public Object<unimplemented::ICoreWebView2WebMessageReceivedEventArgs2> {
public:
    WebMessageArgs(std::wstring source, std::string text, std::vector<std::wstring> files)
        : Object({{&IID_ICoreWebView2WebMessageReceivedEventArgs, "ICoreWebView2WebMessageReceivedEventArgs"},
                  {&IID_ICoreWebView2WebMessageReceivedEventArgs2, "ICoreWebView2WebMessageReceivedEventArgs2"}}),
          source_(std::move(source)),
          text_(std::move(text)),
          files_(std::move(files)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return coString(source_, value); }
    // The message was posted as a string, so its JSON form is a quoted string. For the text
    // {"id":1} this returns "{\"id\":1}", quotes and backslashes included, where
    // TryGetWebMessageAsString returns the bare text.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return coString(widen(Json(text_).dump()), value); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return coString(widen(text_), value); }
    // Builds the list and its File objects anew on each call. A message without files gives an
    // empty list and not null.
    HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
        if (!value) return E_POINTER;
        std::vector<Com<IUnknown>> objects;
        for (const auto& path : files_) {
            auto file = make<File>(path);
            objects.push_back(Com<IUnknown>::retain(static_cast<ICoreWebView2File*>(file.get())));
        }
        *value = new ObjectList(std::move(objects));
        return S_OK;
    }

private:
    std::wstring source_;
    std::string text_;
    std::vector<std::wstring> files_;
};

// Carries the request to the handler and the response back. The program may set the response
// during the handler or later, before it completes the deferral; WebView::resourceRequest reads it
// once the event has settled.
class ResourceArgs final : public Object<unimplemented::ICoreWebView2WebResourceRequestedEventArgs2>, public Deferrable {
public:
    ResourceArgs(Com<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source)
        : Object({{&IID_ICoreWebView2WebResourceRequestedEventArgs, "ICoreWebView2WebResourceRequestedEventArgs"},
                  {&IID_ICoreWebView2WebResourceRequestedEventArgs2, "ICoreWebView2WebResourceRequestedEventArgs2"}}),
          request_(std::move(request)),
          context_(context),
          source_(source) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        if (!request) return E_POINTER;
        *request = request_.get();
        request_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        if (!response) return E_POINTER;
        *response = response_.get();
        if (*response) (*response)->AddRef();
        return S_OK;
    }
    // The last response set counts. Setting one does not send anything yet: it is read when the
    // event settles.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        logCall("put_Response", Json{{"set", response != nullptr}});
        response_ = Com<ICoreWebView2WebResourceResponse>::retain(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        if (!context) return E_POINTER;
        *context = context_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* value) override {
        if (!value) return E_POINTER;
        *value = source_;
        return S_OK;
    }
    // Lends the pointer without adding a reference, unlike get_Response, so it is good only while
    // these arguments live and no other response is set.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    Com<Request> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_;
    Com<ICoreWebView2WebResourceResponse> response_;
};

// What window.open's feature string asked for: a size and a position (the IDL: "The fields match
// the windowFeatures passed to window.open", values out of range being the largest UINT32).
class WindowFeatures final : public Object<unimplemented::ICoreWebView2WindowFeatures> {
public:
    // Size and position are each there as a pair or not at all. With a size of 400 by 300 and no
    // position, HasSize is TRUE, Width is 400, HasPosition is FALSE and Left is 0. Since 0 is also
    // a real position, a reader has to ask HasPosition first.
    WindowFeatures(std::optional<std::pair<UINT32, UINT32>> size, std::optional<std::pair<UINT32, UINT32>> position)
        : Object({{&IID_ICoreWebView2WindowFeatures, "ICoreWebView2WindowFeatures"}}), size_(size), position_(position) {}
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return flag(size_.has_value(), value); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return number(size_ ? size_->first : 0, value); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return number(size_ ? size_->second : 0, value); }
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return flag(position_.has_value(), value); }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override { return number(position_ ? position_->first : 0, value); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override { return number(position_ ? position_->second : 0, value); }

private:
    static HRESULT number(UINT32 n, UINT32* out) {
        if (!out) return E_POINTER;
        *out = n;
        return S_OK;
    }
    std::optional<std::pair<UINT32, UINT32>> size_, position_;
};

// A page's request for a new window, with the program's answer in the public `newWindow` and
// `handled`. WebView::open reads both after the event settles and looks at `newWindow` first, so a
// web view that was set counts whatever `handled` says.
class NewWindowArgs final : public Object<unimplemented::ICoreWebView2NewWindowRequestedEventArgs>, public Deferrable {
public:
    NewWindowArgs(std::wstring uri, std::optional<std::pair<UINT32, UINT32>> size,
                  std::optional<std::pair<UINT32, UINT32>> position, bool userInitiated)
        : Object({{&IID_ICoreWebView2NewWindowRequestedEventArgs, "ICoreWebView2NewWindowRequestedEventArgs"}}),
          uri_(std::move(uri)),
          size_(size),
          position_(position),
          userInitiated_(userInitiated) {}
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
        if (!value) return E_POINTER;
        // The local pointer gives up its reference on return, so the caller's reference has to be
        // added before that.
        auto features = make<WindowFeatures>(size_, position_);
        *value = features.get();
        (*value)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return coString(uri_, uri); }
    // Takes effect at once and not when the event settles: becameNewWindow drops the resource
    // handlers the web view has at this moment. Handlers the program adds after this call stay
    // registered.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        logCall("put_NewWindow", Json{{"set", window != nullptr}});
        newWindow = Com<ICoreWebView2>::retain(window);
        // Every web view here is one of the double's.
        if (window) static_cast<WebView*>(window)->becameNewWindow();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
        if (!window) return E_POINTER;
        *window = newWindow.get();
        if (*window) (*window)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        logCall("put_Handled", Json{{"value", value != FALSE}});
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled, value); }
    // "The Microsoft Edge popup blocker is disabled for WebView": a request from a timer or a load
    // handler reaches the host as any other, with this FALSE.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(userInitiated_, value); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }

    Com<ICoreWebView2> newWindow;
    bool handled = false;

private:
    std::wstring uri_;
    std::optional<std::pair<UINT32, UINT32>> size_, position_;
    bool userInitiated_;
};

// A page's attempt to open an address that belongs to another program. The launch counts as
// allowed unless the handler sets Cancel; WebView::external reads `cancel` when the event has
// settled, so a deferred answer counts as well.
class ExternalArgs final : public Object<unimplemented::ICoreWebView2LaunchingExternalUriSchemeEventArgs>,
                           public Deferrable {
public:
    ExternalArgs(std::wstring uri, std::wstring origin)
        : Object({{&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs,
                   "ICoreWebView2LaunchingExternalUriSchemeEventArgs"}}),
          uri_(std::move(uri)),
          origin_(std::move(origin)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return coString(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) override { return coString(origin_, value); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(true, value); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    bool cancel = false;

private:
    std::wstring uri_, origin_;
};

// The engine's filter patterns: '*' any run of characters, everything else literal.
bool wildcardMatch(const wchar_t* pattern, const wchar_t* text) {
    // The pattern has to cover the whole text. A star first tries to match nothing, then takes one
    // character and tries again: for "a*c" and "abc" the star fails against "bc", takes the b, and
    // "c" matches the rest. An ended text differs from any literal left in the pattern, so the
    // recursion does not read past its terminator.
    if (*pattern == L'\0') return *text == L'\0';
    if (*pattern == L'*') return wildcardMatch(pattern + 1, text) || (*text && wildcardMatch(pattern, text + 1));
    return *text == *pattern && wildcardMatch(pattern + 1, text + 1);
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT contextNamed(const std::string& name) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> names{
        {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"xhr", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
        {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
    };
    return named(names, name, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
}

// What a page's encodeURIComponent leaves as it is.
std::string encodeComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Goes byte by byte, so a character of several bytes becomes several escapes. The bytes have
    // to be unsigned: as a signed char, one from 0x80 up could be negative, which isalnum does not
    // accept and which would give a negative index into the digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) {
            out.push_back(static_cast<char>(c));
        } else {
            // The high four bits come first, then the low four: a space, 0x20, becomes %20 and a
            // slash, 0x2F, becomes %2F.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

// Makes the response the program asked for. The status is stored as given, without a range check,
// and the new object's first reference becomes the caller's.
HRESULT createResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                       ICoreWebView2WebResourceResponse** out) {
    if (!out) return E_POINTER;
    auto* response = new Response();
    response->data.status = status;
    response->data.reason = narrow(reason);
    response->data.headers = parseHeaders(narrow(headers));
    response->data.content = Com<IStream>::retain(content);
    *out = response;
    return S_OK;
}

// Returns null both for no response and for one that does not know the private id, which means an
// object not made by createResponse. Callers that must tell the two apart check the response
// pointer themselves. The result is borrowed and lasts only as long as the response.
const ResponseData* responseData(ICoreWebView2WebResourceResponse* response) {
    void* data = nullptr;
    if (!response || FAILED(response->QueryInterface(kResponseDataIid, &data))) return nullptr;
    return static_cast<const ResponseData*>(data);
}

// --- the web view --------------------------------------------------------------------------------------

WebView::WebView(Controller* controller)
    : Object([] {
          // The list is built in a lambda called on the spot, because the base class takes it
          // whole, before the constructor's body runs. The class has to implement each interface
          // named here.
          std::vector<std::pair<const IID*, const char*>> list{{&IID_ICoreWebView2, "ICoreWebView2"}};
          static const std::pair<const IID*, const char*> newer[] = {
              {&IID_ICoreWebView2_2, "ICoreWebView2_2"},   {&IID_ICoreWebView2_3, "ICoreWebView2_3"},
              {&IID_ICoreWebView2_4, "ICoreWebView2_4"},   {&IID_ICoreWebView2_5, "ICoreWebView2_5"},
              {&IID_ICoreWebView2_6, "ICoreWebView2_6"},   {&IID_ICoreWebView2_7, "ICoreWebView2_7"},
              {&IID_ICoreWebView2_8, "ICoreWebView2_8"},   {&IID_ICoreWebView2_9, "ICoreWebView2_9"},
              {&IID_ICoreWebView2_10, "ICoreWebView2_10"}, {&IID_ICoreWebView2_11, "ICoreWebView2_11"},
              {&IID_ICoreWebView2_12, "ICoreWebView2_12"}, {&IID_ICoreWebView2_13, "ICoreWebView2_13"},
              {&IID_ICoreWebView2_14, "ICoreWebView2_14"}, {&IID_ICoreWebView2_15, "ICoreWebView2_15"},
              {&IID_ICoreWebView2_16, "ICoreWebView2_16"}, {&IID_ICoreWebView2_17, "ICoreWebView2_17"},
              {&IID_ICoreWebView2_18, "ICoreWebView2_18"}, {&IID_ICoreWebView2_19, "ICoreWebView2_19"},
              {&IID_ICoreWebView2_20, "ICoreWebView2_20"}, {&IID_ICoreWebView2_21, "ICoreWebView2_21"},
              {&IID_ICoreWebView2_22, "ICoreWebView2_22"}, {&IID_ICoreWebView2_23, "ICoreWebView2_23"},
              {&IID_ICoreWebView2_24, "ICoreWebView2_24"}};
          list.insert(list.end(), std::begin(newer), std::end(newer));
          return list;
      }()),
      controller_(controller),
      index_(engine().views.size()),
      settings_(Com<ICoreWebView2Settings>::adopt(new Settings())) {
    // index_ was read from the list's size just before this, so it is this web view's place in the
    // list: 0 for the first, 1 for the next. Log entries and file names use that number, so
    // entries must keep their places.
    engine().views.push_back(this);
}

HWND WebView::parentWindow() const { return controller_->parent(); }

HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) {
    logCall("get_Profile", Json{{"view", index_}});
    if (!profile) return E_POINTER;
    *profile = controller_->environment()->profile();
    (*profile)->AddRef();
    return S_OK;
}

// One settings object serves the web view for its whole life, so changes made through any pointer
// to it are the ones that postFromPage and keyPressed later see.
HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    logCall("get_Settings");
    if (!settings) return E_POINTER;
    *settings = nullptr;
    // A scenario can make the call fail; the output is already null by then.
    if (engine().options.contains("settingsResult"))
        return optionResult("settingsResult");
    *settings = settings_.get();
    settings_->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) { return coString(source_, uri); }

// A load of the page: one that dies on every load dies again.
void WebView::afterLoad() {
    // crashesLeft_ counts how many loads still end in a crash. With 2, the first load fails, the
    // program's reload fails too, and the third load stays up.
    if (crashesLeft_ <= 0) return;
    --crashesLeft_;
    Com<WebView> self = Com<WebView>::retain(this);
    // Posted, so the failure reaches the program after the navigation's own callback has returned.
    // The reference in `self` keeps the web view alive until then.
    post([self] {
        self->processFailed({COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
                             -1073741819, {}});
    });
}

// Only queues the navigation. The call returns S_OK before any of its events, and a navigation the
// program cancels later does not change that result.
HRESULT WebView::Navigate(LPCWSTR uri) {
    logCall("Navigate", Json{{"view", index_}, {"uri", narrow(uri)}});
    if (!uri) return E_INVALIDARG;
    // The caller's string need not outlive this call, so the posted work takes a copy.
    const std::wstring target = uri;
    Com<WebView> self = Com<WebView>::retain(this);
    post([self, target] {
        self->startNavigation(target, false, [self](bool cancelled) {
            // The scenario runs once the first navigation has started.
            if (!self->navigated_ && engine().main == self.get()) {
                // Marked before the steps start, so that a later navigation of the main web view
                // does not start them again. The cancelled flag is not looked at here: a first
                // navigation that was cancelled starts the scenario as well.
                self->navigated_ = true;
                startSteps();
            }
            // A cancelled navigation loaded nothing, so it does not use up one of the planned
            // crashes.
            if (!cancelled) self->afterLoad();
        });
    });
    return S_OK;
}

// The document's origin is about:blank, as the SDK says; its navigation is reported with a data:
// address here (the SDK does not say which address NavigationStarting shows for it).
HRESULT WebView::NavigateToString(LPCWSTR htmlContent) {
    // The page's text is saved beside the log before the arguments are judged, so a refused call
    // leaves its traces too.
    const std::string html = narrow(htmlContent);
    std::string saved;
    if (std::wstring path = environmentText(L"WV2_DOUBLE_LOG"); !path.empty()) {
        if (index_ > 0) path += L".view-" + std::to_wstring(index_);
        // Pages are numbered per web view from 1: the first page of the first web view ends in
        // ".page-1.html", the first page of the one with index 2 in ".view-2.page-1.html". The
        // view's number is needed because each web view counts for itself.
        path += L".page-" + std::to_wstring(++pagesShown_) + L".html";
        // If the file cannot be opened, the step goes on and the log shows an empty "savedAs".
        if (FILE* file = _wfopen(path.c_str(), L"wb")) {
            std::fwrite(html.data(), 1, html.size(), file);
            std::fclose(file);
            saved = narrow(path.c_str());
        }
    }
    logCall("NavigateToString", Json{{"view", index_}, {"length", html.size()}, {"savedAs", saved}});
    if (!htmlContent) return E_INVALIDARG;
    // The limit is 2,097,152 bytes of the narrowed text, not characters. Exactly that many are
    // still accepted.
    if (html.size() > 2 * 1024 * 1024) return E_INVALIDARG;
    Com<WebView> self = Com<WebView>::retain(this);
    post([self] {
        // Unlike Navigate, the callback here neither starts the scenario nor counts towards the
        // planned crashes.
        self->startNavigation(L"data:text/html;charset=utf-8,", false, [self](bool cancelled) {
            if (!cancelled) self->source_ = L"about:blank";
        });
    });
    return S_OK;
}

void WebView::becameNewWindow() {
    // Handlers added before the web view was set as the new window are never called.
    const bool dropped = !webResource_.empty();
    // Whether there were handlers is noted before the list is emptied; afterwards the log entry
    // would say false every time.
    webResource_.clear();
    // While this is set, resourceRequest sends requests other than a worker's past the program,
    // even when handlers and filters have been added since.
    unserved_ = true;
    writeLog(Json{{"event", "NewWindowSet"}, {"view", index_}, {"resourceHandlersDropped", dropped}});
}

// The answer is thrown away. The call matters for its effects: the program's handler runs, and for
// the main frame the body it served is remembered.
void WebView::fetchDocument(const std::wstring& uri, const std::string& source) {
    resourceRequest(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, source, [](Json) {});
}

void WebView::postFromPage(const std::string& text, std::vector<std::wstring> files) {
    // The cast holds because the constructor puts a Settings there and get_Settings gives out that
    // same object.
    Settings* settings = static_cast<Settings*>(settings_.get());
    // Without script or web messages the page has no channel to post through.
    if (controller_->closedByProgram() || !settings->IsScriptEnabled_ || !settings->IsWebMessageEnabled_) return;
    auto args = make<WebMessageArgs>(source_, text, std::move(files));
    // What the program answers while its handler still runs is logged as such: work that may take
    // a while belongs after the handler (the engine's threading model).
    ++inMessageHandler_;
    // The handlers run inside this call, so inMessageHandler_ is above zero just as long as they
    // do. It is a counter and not a flag, so that a message raised within a handler does not clear
    // the mark of the outer one.
    webMessage_.raise(static_cast<ICoreWebView2*>(this), args.get());
    --inMessageHandler_;
}

std::string WebView::bridgeKey() const {
    // The key as the bridge script the program added carries it: the first argument of its call.
    static const std::regex keyInScript(R"re(\}\)\("([0-9A-Fa-f]+)",)re");
    std::string key;
    // The search does not stop at the first hit, so with several bridge scripts the key of the one
    // added last counts. A script containing })("0a1F", gives 0a1F; without any match the result
    // is empty.
    for (const std::string& script : scripts_) {
        std::smatch match;
        if (std::regex_search(script, match, keyInScript)) key = match[1];
    }
    return key;
}

// Depends on the exact wording of the program's script. If that line is reworded, this returns
// false without any error.
bool WebView::scriptTakesFileDrops() const {
    // A script that takes file drags hands the files over with postMessageWithAdditionalObjects;
    // the shell's drop script is only there, filled in, for a window that takes drops.
    static const std::regex takes(R"re(if \(true\) \{\s*const postWithObjects)re");
    for (const std::string& script : scripts_)
        if (std::regex_search(script, takes)) return true;
    return false;
}

// Looks for this literal piece of script, spaces and quotes included, so it has to change together
// with the script it looks for.
bool WebView::scriptReportsTyping() const {
    for (const std::string& script : scripts_)
        if (script.find(R"('{"typed":true,"key":')") != std::string::npos) return true;
    return false;
}

// Hands true to startNavigation, where Navigate, Reload and GoBack hand it false. Nobody waits for
// the outcome.
void WebView::navigateForDrop(const std::wstring& uri) {
    startNavigation(uri, true, [](bool) {});
}

// This pair and the add and remove pairs below pass straight on to the member for their event,
// under the method's own name. The same members raise the event later, so a new event needs a
// member of its own as well as the two methods.
HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
    return navigationStarting_.add("add_NavigationStarting", handler, token);
}
HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
    return navigationStarting_.remove("remove_NavigationStarting", token);
}
HRESULT WebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                             EventRegistrationToken* token) {
    return frameNavigationStarting_.add("add_FrameNavigationStarting", handler, token);
}
HRESULT WebView::remove_FrameNavigationStarting(EventRegistrationToken token) {
    return frameNavigationStarting_.remove("remove_FrameNavigationStarting", token);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript,
                                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    const std::string script = narrow(javaScript);
    scripts_.push_back(script);
    // The id is the script's place counted from 1. Removing a script leaves the list as it is, so
    // an id is not given out twice in one web view.
    const std::string id = std::to_string(scripts_.size());
    // The text itself goes beside the log, where a test can read what the page would run.
    std::string saved;
    if (std::wstring path = environmentText(L"WV2_DOUBLE_LOG"); !path.empty()) {
        // The first web view's as "<log>.script-<id>.js", a later one's as "<log>.view-<n>.script-<id>.js".
        if (index_ > 0) path += L".view-" + std::to_wstring(index_);
        path += L".script-" + widen(id) + L".js";
        if (FILE* file = _wfopen(path.c_str(), L"wb")) {
            std::fwrite(script.data(), 1, script.size(), file);
            std::fclose(file);
            saved = narrow(path.c_str());
        }
    }
    logCall("AddScriptToExecuteOnDocumentCreated",
            Json{{"id", id}, {"view", index_}, {"length", script.size()}, {"sha256", sha256Hex(script.data(), script.size())},
                 {"savedAs", saved}});
    if (!javaScript) return E_INVALIDARG;
    if (handler) {
        auto done = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
        // The handler hears of its script after this method has returned, under a HandlerScope
        // like the engine's other callbacks, so a message loop run inside it is noticed. Reference
        // and id are held by the posted work, since the locals here are gone by then.
        post([done, id] {
            HandlerScope running;
            done->Invoke(S_OK, widen(id).c_str());
        });
    }
    return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    logCall("RemoveScriptToExecuteOnDocumentCreated", Json{{"id", narrow(id)}});
    return S_OK;
}

// The text is logged and not executed; a handler gets the result "null" whatever the script says.
HRESULT WebView::ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    const std::string script = narrow(javaScript);
    logCall("ExecuteScript", Json{{"view", index_}, {"script", script}});
    auto done = Com<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler);
    Com<WebView> self = Com<WebView>::retain(this);
    // The number names the document the script would run in, and 0 means that there is none yet.
    // The log entry is written first, so it stands in the log before anything the handler causes.
    runInDocument([self, done](std::uint64_t document) {
        // Before the first document there is nothing to run it in: "null", unrun.
        writeLog(Json{{"event", "ScriptRan"}, {"view", self->index_}, {"document", document ? Json(document) : Json()},
                      {"uri", document ? Json(narrow(self->source_.c_str())) : Json()}});
        HandlerScope running;
        // The handler is optional: a program that does not want the result may pass none.
        if (done) done->Invoke(S_OK, L"null");
    });
    return S_OK;
}

HRESULT WebView::Reload() {
    logCall("Reload", Json{{"view", index_}});
    // A navigation to the current address, with all its events.
    Com<WebView> self = Com<WebView>::retain(this);
    post([self] {
        NavigationPlan plan;
        plan.reload = true;
        // The address is read when the posted work runs and not when Reload was called, so a
        // navigation finished in between is the one that is repeated.
        self->startNavigation(self->source_, false, [self](bool cancelled) {
            if (!cancelled) self->afterLoad();
        }, plan);
    });
    return S_OK;
}

// ICoreWebView2::GoBack: "Navigates the WebView to the previous page in the navigation history",
// with a navigation's events; the page before it in the double's history comes back in its entry.
HRESULT WebView::GoBack() {
    logCall("GoBack", Json{{"view", index_}});
    // On the first entry, or before there is any history, going back is no error: S_OK, and no
    // event follows.
    if (current_ == 0 || history_.empty()) return S_OK;
    Com<WebView> self = Com<WebView>::retain(this);
    post([self] {
        // Checked again, because the position may have moved since the call. Two quick calls on
        // entry 1 both pass the first check, and if the first has gone back to entry 0, the second
        // must not ask for the entry before it.
        if (self->current_ == 0) return;
        NavigationPlan plan;
        // From entry 2 this names entry 1. The plan carries the position as well as the address,
        // since the same address can be in the history more than once.
        plan.historyEntry = self->current_ - 1;
        self->startNavigation(widen(self->history_[*plan.historyEntry].first), false, [self](bool cancelled) {
            if (!cancelled) self->afterLoad();
        }, plan);
    });
    return S_OK;
}

// The program's way to answer the page. The message is handed to deliverToDocument with its text
// and is matched against the call that invoke is waiting for only when the callback runs.
HRESULT WebView::PostWebMessageAsJson(LPCWSTR message) {
    const std::string text = narrow(message);
    logCall("PostWebMessageAsJson", Json{{"view", index_}, {"message", text}, {"insideHandler", inMessageHandler_ > 0}});
    Com<WebView> self = Com<WebView>::retain(this);
    deliverToDocument(
        [self, text] {
            // No call is waiting, so there is nobody to collect the message.
            if (!self->answers_) return;
            self->answers_->push_back(text);
            // Parsing is told not to throw, so text that is no JSON yields a value that is not an
            // object. It is still recorded above but ends no call. While invoke waits for id 3, a
            // message with id 2 is collected and the one with id 3 finishes the call.
            Json parsed = Json::parse(text, nullptr, false);
            if (parsed.is_object() && parsed.contains("id") && parsed["id"] == self->awaitedId_ && self->answered_)
                post(std::move(self->answered_));
        },
        text);
    return S_OK;
}

// Collected at once for a waiting call, but without the look at the id, so a string message does
// not end the wait in invoke.
HRESULT WebView::PostWebMessageAsString(LPCWSTR message) {
    const std::string text = narrow(message);
    logCall("PostWebMessageAsString", Json{{"message", text}});
    if (answers_) answers_->push_back(text);
    return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) {
    return webMessage_.add("add_WebMessageReceived", handler, token);
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    return webMessage_.remove("remove_WebMessageReceived", token);
}
HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) {
    return processFailed_.add("add_ProcessFailed", handler, token);
}
HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
    return processFailed_.remove("remove_ProcessFailed", token);
}
HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) {
    return newWindow_.add("add_NewWindowRequested", handler, token);
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    return newWindow_.remove("remove_NewWindowRequested", token);
}
HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
    return webResource_.add("add_WebResourceRequested", handler, token);
}
HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    return webResource_.remove("remove_WebResourceRequested", token);
}
HRESULT WebView::add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
                                                    EventRegistrationToken* token) {
    return certificate_.add("add_ServerCertificateErrorDetected", handler, token);
}
HRESULT WebView::remove_ServerCertificateErrorDetected(EventRegistrationToken token) {
    return certificate_.remove("remove_ServerCertificateErrorDetected", token);
}
HRESULT WebView::add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                                                EventRegistrationToken* token) {
    return externalScheme_.add("add_LaunchingExternalUriScheme", handler, token);
}
HRESULT WebView::remove_LaunchingExternalUriScheme(EventRegistrationToken token) {
    return externalScheme_.remove("remove_LaunchingExternalUriScheme", token);
}

HRESULT WebView::OpenDevToolsWindow() {
    logCall("OpenDevToolsWindow");
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    logCall("AddWebResourceRequestedFilter", Json{{"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
    if (!uri) return E_INVALIDARG;
    if (engine().options.contains("filterResult"))
        return optionResult("filterResult");
    // A filter without source kinds marks the older call; filtered then applies the narrower rule
    // to it. The same filter added twice is stored twice.
    filters_.push_back(Filter{uri, context, std::nullopt});
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    logCall("RemoveWebResourceRequestedFilter", Json{{"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
    // Compares the patterns as text and does not match them against each other. All equal entries
    // go at once, those added with source kinds stay, and finding none, or a null address, still
    // gives S_OK.
    std::erase_if(filters_, [&](const Filter& f) { return uri && f.uri == uri && f.context == context && !f.kinds; });
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    logCall("AddWebResourceRequestedFilterWithRequestSourceKinds",
            Json{{"uri", narrow(uri)}, {"context", static_cast<int>(context)}, {"sourceKinds", static_cast<unsigned>(kinds)}});
    if (!uri) return E_INVALIDARG;
    if (engine().options.contains("filterResult"))
        return optionResult("filterResult");
    filters_.push_back(Filter{uri, context, kinds});
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    logCall("RemoveWebResourceRequestedFilterWithRequestSourceKinds",
            Json{{"uri", narrow(uri)}, {"context", static_cast<int>(context)}, {"sourceKinds", static_cast<unsigned>(kinds)}});
    // The kinds have to be the same set as when the filter was added: one added for documents and
    // shared workers is not removed, or narrowed, by naming documents alone.
    std::erase_if(filters_, [&](const Filter& f) { return uri && f.uri == uri && f.context == context && f.kinds == kinds; });
    return S_OK;
}

// Which requests a filter sees. Sources: "main-frame", "same-origin-frame", "cross-origin-frame",
// "shared-worker", "service-worker". The older filter call covers only the main frame and frames of
// its own origin; the call with source kinds covers what its kinds name.
bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& source) const {
    // One filter that covers address, context and source is enough; a filter that fails one of the
    // tests does not exclude the request for the others.
    for (const Filter& f : filters_) {
        if (!wildcardMatch(f.uri.c_str(), uri.c_str())) continue;
        if (f.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && f.context != context) continue;
        if (!f.kinds) {
            if (source == "main-frame" || source == "same-origin-frame") return true;
            continue;
        }
        const unsigned kinds = static_cast<unsigned>(*f.kinds);
        // The three frame sources share this ending and count as documents. So a cross-origin
        // frame is covered by a filter with the document kind, but not by one from the older call.
        const bool frame = source.ends_with("frame");
        if ((frame && (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)) ||
            (source == "shared-worker" && (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER)) ||
            (source == "service-worker" && (kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER)))
            return true;
    }
    return false;
}

// Runs a scenario's request step. A frame's request concerns this web view alone; a worker's is
// put to each covering web view, and the answers are joined into one result.
void WebView::request(const Json& step, std::function<void(Json)> done) {
    const std::wstring uri = widen(step["request"].get<std::string>());
    // A step that names neither context nor source means the main frame's own document.
    const auto context = contextNamed(step.value("context", "document"));
    const std::string source = step.value("source", "main-frame");
    if (!source.ends_with("worker")) {
        resourceRequest(uri, context, source, std::move(done));
        return;
    }
    // A worker runs apart from any one document: its request is raised on every web view of the
    // environment whose filters name it (the IDL's AddWebResourceRequestedFilterWithRequestSourceKinds).
    std::vector<Com<WebView>> covering;
    // Web views already closed by the program, and those without a handler, are left out: they
    // could not answer. References are taken because an answer may come much later, when a
    // deferral is completed.
    for (WebView* other : engine().views)
        if (other && other->controller_->environment() == controller_->environment() &&
            !other->controller_->closedByProgram() && other->filtered(uri, context, source) && !other->webResource_.empty())
            covering.push_back(Com<WebView>::retain(other));
    if (covering.empty()) {
        resourceRequest(uri, context, source, std::move(done));  // to the network
        return;
    }
    // Shared by the callbacks, which run after this method may have returned.
    auto answers = std::make_shared<std::vector<std::pair<std::size_t, Json>>>();
    for (const auto& view : covering) {
        view->resourceRequest(uri, context, source, [view, answers, count = covering.size(), done](Json fields) {
            answers->emplace_back(view->index(), std::move(fields));
            // Waits for the last one: with two web views the first answer makes the size 1 and
            // returns, the second makes it 2 and goes on. A web view whose deferral stays open
            // reports "outstanding" after 5 s, so the count is reached all the same.
            if (answers->size() < count) return;
            // The joined result is the answer that arrived first, whichever web view gave it.
            // "answeredBy" lists the indexes of those whose answer has a status, which is the mark
            // of a response that could be read.
            Json out = answers->front().second;
            Json answeredBy = Json::array();
            for (const auto& [index, answer] : *answers)
                if (answer.contains("status")) answeredBy.push_back(index);
            out["answeredBy"] = answeredBy;
            done(out);
        });
    }
}

// Takes one request through the program: raises the event if a filter and a handler cover it,
// waits for a deferral, then reports the response. Each way out calls `done` with "intercepted"
// and details, and a request nobody answers is logged as going to the network if it is http or
// https.
void WebView::resourceRequest(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& source,
                              std::function<void(Json)> done) {
    const std::string address = narrow(uri.c_str());
    const auto network = [&] {
        // Only http and https go out; other schemes are the engine's own business.
        if (address.starts_with("http://") || address.starts_with("https://"))
            writeLog(Json{{"event", "network"}, {"view", index_}, {"uri", address}});
    };
    // A new window's first document goes unserved; workers are no document's.
    if ((unserved_ && !source.ends_with("worker")) || !filtered(uri, context, source) || webResource_.empty()) {
        network();
        done(Json{{"intercepted", false}, {"response", nullptr}});
        return;
    }
    // Past the check above, a source that is neither a frame nor a shared worker is reported to
    // the handler as a service worker.
    const auto kind = source.ends_with("frame")   ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
                      : source == "shared-worker" ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER
                                                  : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    // The Origin header is that of the page shown now, taken from source_, and not that of the
    // requested address.
    auto request = make<Request>(uri, HeaderList{{"Origin", originOf(narrow(source_.c_str()))}});
    auto args = make<ResourceArgs>(request, context, kind);
    // The handlers run here, before whenSettled, which has to know whether one of them took a
    // deferral.
    webResource_.raise(static_cast<ICoreWebView2*>(this), args.get());
    Com<WebView> self = Com<WebView>::retain(this);
    // Both callbacks below share this one wrapper. After 5 s the step gets "outstanding"; if the
    // program completes the deferral later, the second result must not reach a step that has
    // already ended.
    const auto finish = once(std::move(done));
    const auto stalled = [finish] { finish(Json{{"intercepted", true}, {"deferral", "outstanding"}}); };
    args->whenSettled("WebResourceRequested", [self, address, args, source, context, done = finish] {
        // Null can mean no response or a foreign object, so the response itself is tested next to
        // tell the two apart.
        const ResponseData* response = responseData(args->response());
        if (!args->response()) {
            // Left without a response, the request goes out as it is.
            if (address.starts_with("http://") || address.starts_with("https://"))
                writeLog(Json{{"event", "network"}, {"view", self->index()}, {"uri", address}});
            done(Json{{"intercepted", true}, {"response", nullptr}});
            return;
        }
        if (!response) {
            done(Json{{"intercepted", true}, {"response", "not made by CreateWebResourceResponse"}});
            return;
        }
        std::string body;
        if (response->content) {
            // A program that has just written the stream leaves its position at the end, where a
            // read would find nothing, so reading starts from the beginning. Each turn appends as
            // many bytes as were read: a body of 5000 may come as 4096 and then 904, and a read of
            // 0 ends it.
            LARGE_INTEGER start{};
            response->content->Seek(start, STREAM_SEEK_SET, nullptr);
            char buffer[4096];
            ULONG got = 0;
            while (SUCCEEDED(response->content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
        }
        Json headers = Json::object();
        // Two headers of exactly the same name become one entry, with the later value.
        for (const auto& [name, value] : response->headers) headers[name] = value;
        // The main frame's document comes from the program.
        if (source == "main-frame" && context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
            // Kept on the web view and not only in the result, so that the body stays at hand
            // after the step is done.
            self->lastServed_ = true;
            self->lastServedBody_ = body;
        }
        done(Json{{"intercepted", true},
                  {"status", response->status},
                  {"reason", response->reason},
                  {"headers", headers},
                  {"bodyLength", body.size()},
                  {"bodySha256", sha256Hex(body.data(), body.size())}});
    }, stalled);
}

// Plays the page's side of one command: builds the message the bridge script would send, posts it,
// and collects what the program sends back until the answer with this id arrives or 5 s have
// passed. The waiting state is kept in members for a single call, so one has to end before the
// next begins.
void WebView::invoke(const Json& call, std::function<void(Json)> done) {
    std::string key = bridgeKey();
    const std::string which = call.value("key", "right");
    if (which == "wrong") {
        // Changes every digit and keeps the length: 0a1F becomes 1000. The program thus gets a key
        // of the right form that is wrong in each place.
        for (char& c : key) c = c == '0' ? '1' : '0';
        if (key.empty()) key = "00";
    }
    const std::uint64_t id = nextCall_++;
    const std::string command = call.value("cmd", "");
    const Json arguments = call.contains("args") ? call["args"] : Json::object();
    // For the command "read file" and the key 0a1F this gives /read%20file?key=0a1F&kind=json.
    // With "none" the key part is left out altogether, which is a different case from a wrong key.
    std::string url = "/" + encodeComponent(command) + "?";
    if (which != "none") url += "key=" + key + "&";
    url += "kind=json";
    const std::string body = arguments.dump();
    // The arguments are JSON text inside a JSON string, so they are dumped twice: {"a":1} goes out
    // as "{\"a\":1}", and the receiver has to parse the body once more.
    const std::string message = "{\"id\":" + std::to_string(id) + ",\"url\":" + Json(url).dump() + ",\"body\":" + Json(body).dump() + "}";

    auto answers = std::make_shared<std::vector<std::string>>();
    // A plain pointer into the shared list. It stays valid because `finish` holds the list, and
    // `finish` clears the pointer before it lets go.
    answers_ = answers.get();
    awaitedId_ = id;
    auto finished = std::make_shared<bool>(false);
    Com<WebView> self = Com<WebView>::retain(this);
    // Reached from the matching answer and from the timer; the shared flag makes the later of the
    // two do nothing.
    auto finish = [self, answers, finished, done] {
        if (*finished) return;
        *finished = true;
        // The members are cleared before `done` is called, since `done` may start the next call,
        // whose fresh values would otherwise be wiped.
        self->answers_ = nullptr;
        self->answered_ = nullptr;
        done(Json{{"answers", *answers}});
    };
    // Answer callback and timer are in place before the message is posted, because the program may
    // answer while its handler is still running. If the message is not delivered, as with script
    // turned off, the timer ends the call with an empty list.
    answered_ = finish;
    after(5000, finish);
    postFromPage(message);
}

// Plays window.open and reports what became of it: "new-webview" when the program supplied a web
// view, "handled" when it made a window of its own, "cancelled" when it only marked the request
// handled, "engine" when it left it alone, and "outstanding" when its deferral was still open
// after 5 s.
void WebView::open(const std::string& uri, std::optional<std::pair<UINT32, UINT32>> size, NavigationPlan plan,
                   std::function<void(std::string)> done, std::optional<std::pair<UINT32, UINT32>> position,
                   bool userInitiated) {
    auto args = make<NewWindowArgs>(widen(uri), size, position, userInitiated);
    // Taken before the event is raised. A higher count once it has settled shows that the program
    // asked for a controller meanwhile, which separates "handled" from "cancelled".
    const int controllersBefore = engine().controllersCreated;
    newWindow_.raise(static_cast<ICoreWebView2*>(this), args.get());
    plan.firstForNewWindow = true;
    const auto finish = once(std::move(done));
    args->whenSettled("NewWindowRequested", [args, controllersBefore, uri, plan, done = finish] {
        // Handled without a web view of the program's: shown in a window the program made itself
        // when it asked for a controller meanwhile, else dropped.
        if (args->newWindow) {
            // The runtime loads the address in the web view it was handed, with the scripts that web
            // view had by then. The step ends once a document is let through there (the program
            // may cancel the engine's navigation and start its own), or after 5 s without.
            auto popup = Com<WebView>::retain(static_cast<WebView*>(args->newWindow.get()));
            // Set before the navigation below starts, so that its first document is not missed.
            popup->onDocument_ = [done](const std::wstring&) { done("new-webview"); };
            // Also takes the callback off again, so that documents loaded later no longer report
            // to this step. If the step has already ended, the second report is swallowed by the
            // wrapper from once.
            after(5000, [popup, done] {
                popup->onDocument_ = nullptr;
                done("new-webview");
            });
            // A download ends the step as it starts: no document comes.
            popup->startNavigation(widen(uri), true, [done, download = plan.download](bool) {
                // For an ordinary page nothing is reported here, cancelled or not; the document
                // callback or the timer does that.
                if (download) done("new-webview");
            }, plan);
        }
        else if (args->handled) done(engine().controllersCreated > controllersBefore ? "handled" : "cancelled");
        else done("engine");
    }, [finish] { finish("outstanding"); });
}

// Raises the event only on a real change: entering full screen twice in a row reaches the program
// once, and a web view the program has closed raises nothing.
void WebView::fullscreen(bool contains) {
    if (controller_->closedByProgram() || fullScreen_ == contains) return;
    // Stored before the event is raised, since the event carries no arguments and a handler has to
    // ask get_ContainsFullScreenElement for the new state.
    fullScreen_ = contains;
    writeLog(Json{{"event", "ContainsFullScreenElementChanged"}, {"view", index_}, {"contains", contains}});
    fullScreenChanged_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
}

// What the engine does with a key after the host's handler has had its turn: Escape can end full
// screen, F5 can reload, and other keys have no effect here.
void WebView::keyPressed(UINT key, bool handled, bool browserKey) {
    // The engine leaves full screen at Escape whatever the host's handler did with the key
    // (WebView2Feedback#2770: also with the browser's keys off and the key handled).
    if (key == VK_ESCAPE && fullScreen_) {
        fullscreen(false);
        return;
    }
    // F5 is one of the engine's browser keys (reload) while they are on.
    auto* settings = static_cast<Settings*>(settings_.get());
    // Four things must agree: the key is F5, the host did not take it, the caller lets it count as
    // a browser key, and the setting is on. The setting is read now, so a change by the program
    // applies from the next key.
    if (key == VK_F5 && !handled && browserKey && settings->AreBrowserAcceleratorKeysEnabled_) {
        writeLog(Json{{"event", "BrowserKey"}, {"view", index_}, {"key", "F5"}});
        Reload();
    }
}

// The title as the program and the log see it, without a change to any state.
std::wstring WebView::title() const {
    // A title that was set counts even when it is empty; the fallback is for a page that has none.
    if (title_) return *title_;
    // The IDL: without a title of its own, "a default that may or may not match the URI".
    std::wstring shown = source_;
    if (const std::size_t scheme = shown.find(L"://"); scheme != std::wstring::npos) shown.erase(0, scheme + 3);
    return shown;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* value) { return coString(title(), value); }

HRESULT WebView::add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) {
    return titleChanged_.add("add_DocumentTitleChanged", handler, token);
}
HRESULT WebView::remove_DocumentTitleChanged(EventRegistrationToken token) {
    return titleChanged_.remove("remove_DocumentTitleChanged", token);
}
HRESULT WebView::add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                                      EventRegistrationToken* token) {
    return fullScreenChanged_.add("add_ContainsFullScreenElementChanged", handler, token);
}
HRESULT WebView::remove_ContainsFullScreenElementChanged(EventRegistrationToken token) {
    return fullScreenChanged_.remove("remove_ContainsFullScreenElementChanged", token);
}
HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) { return flag(fullScreen_, value); }
HRESULT WebView::add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler, EventRegistrationToken* token) {
    return contextMenu_.add("add_ContextMenuRequested", handler, token);
}
HRESULT WebView::remove_ContextMenuRequested(EventRegistrationToken token) {
    return contextMenu_.remove("remove_ContextMenuRequested", token);
}

// Plays a page opening an address for another program. The origin given to the handler is that of
// the page shown now, and `done` receives whether the program cancelled the launch.
void WebView::external(const std::string& uri, std::function<void(bool)> done) {
    auto args = make<ExternalArgs>(widen(uri), widen(originOf(narrow(source_.c_str()))));
    externalScheme_.raise(static_cast<ICoreWebView2*>(this), args.get());
    const auto finish = once(std::move(done));
    // The decision is read when the event has settled, so a Cancel set during a deferral counts.
    // If the deferral is still open after 5 s, the step is told "not cancelled", and a later
    // answer no longer reaches it.
    args->whenSettled("LaunchingExternalUriScheme", [args, finish] { finish(args->cancel); }, [finish] { finish(false); });
}

}  // namespace wv2double
