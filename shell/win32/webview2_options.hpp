/*
 * Implements the COM object that carries the environment's settings to the WebView2 engine, with
 * its lifetime run by a reference count. The engine reaches the option interfaces through
 * QueryInterface, then reads and writes single settings through their get_ and put_ methods. Those
 * methods hold no logic of their own: strings go through copy and store, flags and enumerations
 * through the get and put overloads, so null checks and memory rules sit in one place. Settings
 * start from the member initializers and the constructor's arguments, and a put_ call replaces
 * what a later get_ call returns.
 */
#pragma once

#include "win32.hpp"

#include <WebView2.h>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "webview_shell/guard.hpp"

#ifndef WVS_WEBVIEW2_TARGET_VERSION
#error "WVS_WEBVIEW2_TARGET_VERSION must be set by the build"
#endif

namespace wvs::win32 {

// The options the environment is created with. They answer every option interface the SDK's own
// options object answers, with its defaults: no text for an unset string (null, not ""), the most
// stable release channel searched first among all channels, tracking prevention on.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4,
                                 public ICoreWebView2EnvironmentOptions5,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions7,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    // The arguments hold a value from here on, so even empty text is read back as an empty string,
    // not as null; only a later put with null unsets them.
    EnvironmentOptions(std::wstring arguments, bool extensions, COREWEBVIEW2_SCROLLBAR_STYLE scrollBars)
        : arguments_(std::move(arguments)), extensions_(extensions), scrollBars_(scrollBars) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is answered through the first base. Each interface base carries its own
        // IUnknown, so a direct cast would be ambiguous, and COM compares objects by this pointer:
        // it has to be the same one on every query.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions2))
            *object = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions3))
            *object = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions5))
            *object = static_cast<ICoreWebView2EnvironmentOptions5*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions6))
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions7))
            *object = static_cast<ICoreWebView2EnvironmentOptions7*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions8))
            *object = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else
            return E_NOINTERFACE;
        // The pointer handed out counts as a reference of its own, which the caller gives back
        // with Release; the failing returns above add none.
        AddRef();
        return S_OK;
    }
    // Interlocked, so that calls from different threads do not lose a count.
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;  // COM objects own themselves
        return left;
    }

    // The text returned is a fresh copy the caller must free with CoTaskMemFree; changing the
    // option later does not affect it.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return copy(target_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return store(target_, value); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override { return get(singleSignOn_, value); }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override { return put(singleSignOn_, value); }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override { return get(exclusive_, value); }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override { return put(exclusive_, value); }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override { return get(crashReporting_, value); }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override { return put(crashReporting_, value); }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** schemes) override {
        // Both outputs are required, and success with a count of zero and a null array is how
        // "none" is reported, so a caller has nothing to free.
        if (!count || !schemes) return E_POINTER;
        *count = 0;
        *schemes = nullptr;  // no scheme is registered: the private origin is served through requests
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        // Refused rather than accepted and dropped: the getter above would go on reporting an
        // empty list.
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override { return get(trackingPrevention_, value); }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override { return put(trackingPrevention_, value); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override { return get(extensions_, value); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override { return put(extensions_, value); }
    HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override { return get(channelSearch_, value); }
    HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override { return put(channelSearch_, value); }
    HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override { return get(channels_, value); }
    HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override { return put(channels_, value); }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override { return get(scrollBars_, value); }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override { return put(scrollBars_, value); }

private:
    // Private, so the object cannot be put on the stack or deleted from outside; it has to be made
    // with new and ended through Release.
    ~EnvironmentOptions() = default;

    static HRESULT copy(const std::optional<std::wstring>& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        // An unset option is a success with a null string, which a caller can tell apart from an
        // empty one.
        if (!text) return S_OK;
        // Counts the terminator and is in bytes, not characters: with Windows' two-byte wchar_t,
        // "de" takes (2 + 1) * 2 = 6.
        const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*value) return E_OUTOFMEMORY;
        std::memcpy(*value, text->c_str(), bytes);
        return S_OK;
    }
    // Called by the engine: a failed copy is an error code, not an exception.
    static HRESULT store(std::optional<std::wstring>& text, LPCWSTR value) {
        return guarded(
            [&] {
                // Null clears the option, so the next read gives null again; an empty string is
                // stored as a value. The assignment may allocate and throw, which is why it runs
                // inside guarded.
                if (value) text = value;
                else text.reset();
                return S_OK;
            },
            [](const std::string&) { return E_OUTOFMEMORY; });
    }
    static HRESULT get(bool flag, BOOL* value) {
        if (!value) return E_POINTER;
        *value = flag ? TRUE : FALSE;
        return S_OK;
    }
    static HRESULT put(bool& flag, BOOL value) {
        // Any nonzero BOOL counts as true, so a 2 put here is read back as TRUE, which is 1.
        flag = value != FALSE;
        return S_OK;
    }
    // The options' enumerations, kept as the engine gave them.
    template <typename Enum>
        requires std::is_enum_v<Enum>
    static HRESULT get(Enum held, Enum* value) {
        if (!value) return E_POINTER;
        *value = held;
        return S_OK;
    }
    // Taken for the enumeration fields only. For a bool field the constraint rules this template
    // out, and the overload above converts the BOOL instead. Values are not checked against the
    // enumeration's known members.
    template <typename Enum>
        requires std::is_enum_v<Enum>
    static HRESULT put(Enum& held, Enum value) {
        held = value;
        return S_OK;
    }

    // Every channel the SDK's options name, its internal one included.
    static constexpr auto kAllChannels = static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(
        int{COREWEBVIEW2_RELEASE_CHANNELS_STABLE} | int{COREWEBVIEW2_RELEASE_CHANNELS_BETA} |
        int{COREWEBVIEW2_RELEASE_CHANNELS_DEV} | int{COREWEBVIEW2_RELEASE_CHANNELS_CANARY} | (1 << 4));

    std::optional<std::wstring> arguments_;
    std::optional<std::wstring> language_;
    // The build's macro has to expand to wide text, as it initializes a std::wstring. Unlike the
    // language, this option therefore starts out set.
    std::optional<std::wstring> target_ = std::wstring(WVS_WEBVIEW2_TARGET_VERSION);
    bool singleSignOn_ = false;
    bool exclusive_ = false;
    bool crashReporting_ = false;
    bool trackingPrevention_ = true;
    // Has no default here, like the scroll bar style below; a further constructor would have to
    // set both.
    bool extensions_;
    COREWEBVIEW2_CHANNEL_SEARCH_KIND channelSearch_ = COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
    COREWEBVIEW2_RELEASE_CHANNELS channels_ = kAllChannels;
    COREWEBVIEW2_SCROLLBAR_STYLE scrollBars_;
    // Starts at one, the reference of whoever creates the object. That owner must call Release
    // exactly once, or hand the reference to a smart pointer that takes it over without adding
    // another; otherwise the object leaks.
    LONG references_ = 1;
};

}  // namespace wvs::win32
