// Windows a page opens (window.open, a link with a target), in-app: a top-level window of its own
// around a web view made from the same environment (so with the same profile), handed to the
// engine as the new window so that window.opener stays.
#include "webview2_parts.hpp"

#include <algorithm>

#include "dpi_awareness.hpp"
#include "web_view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/popup_window.hpp"
#include "win32_util.hpp"
#include "window_theme.hpp"

namespace wvs::win32 {

Popup* livePopup(const WeakWindow& weak, PopupId id) {
    auto state = weak.lock();
    if (!state) return nullptr;
    for (const auto& held : state->popups)
        if (held->id == id) return held.get();
    return nullptr;
}

void closePopup(Popup* popup) {
    auto state = popup->owner.lock();
    if (!state) return;
    auto held = std::find_if(state->popups.begin(), state->popups.end(),
                             [popup](const std::unique_ptr<Popup>& entry) { return entry.get() == popup; });
    if (held == state->popups.end()) return;
    const std::unique_ptr<Popup> closing = std::move(*held);
    state->popups.erase(held);
}

void closePopups(WindowWebView& state) {
    const auto closing = std::move(state.popups);
    state.popups.clear();
}

void requestPopupClose(Popup* popup) { PostMessageW(popup->window, WM_CLOSE, 0, 0); }

void setPopupTitle(Popup* popup, const std::string& title) { SetWindowTextW(popup->window, widen(title).c_str()); }

namespace {

LRESULT CALLBACK popupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* popup = reinterpret_cast<Popup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (!popup) return DefWindowProcW(window, message, wParam, lParam);
            if (auto answered = webViewWindowMessage(window, popup->slot, message, wParam, lParam)) return *answered;
            if (message == WM_ERASEBKGND) {
                paintBackground(window, reinterpret_cast<HDC>(wParam), popup->slot.background());
                return 1;
            }
            if (message == WM_CLOSE) {
                // Its page is asked first; then the controller closes and the window goes.
                const PopupId id = popup->id;
                const WeakWindow owner = popup->owner;
                auto close = [owner, id] {
                    if (Popup* live = livePopup(owner, id)) closePopup(live);
                };
                if (popup->page) requestClose(popup->page, close);
                else close();
                return 0;
            }
            if (message == WM_ENDSESSION && wParam) {
                // The session ends: nothing is asked.
                closePopup(popup);
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        },
        LRESULT{0});
}

// What the page asked of the window (window.open's features), in CSS pixels.
PopupRequest requestOf(ICoreWebView2NewWindowRequestedEventArgs* args) {
    PopupRequest request;
    ComPtr<ICoreWebView2WindowFeatures> features;
    if (FAILED(args->get_WindowFeatures(features.put())) || !features) return request;
    BOOL has = FALSE;
    UINT32 a = 0, b = 0;
    if (SUCCEEDED(features->get_HasSize(&has)) && has && SUCCEEDED(features->get_Width(&a)) && SUCCEEDED(features->get_Height(&b)))
        request.size.emplace(a, b);
    if (SUCCEEDED(features->get_HasPosition(&has)) && has && SUCCEEDED(features->get_Left(&a)) && SUCCEEDED(features->get_Top(&b)))
        request.position.emplace(a, b);
    return request;
}

// The popup's window, sized and placed as the page asked within the work area of the monitor the
// opener is on (webview_shell/popup_window.hpp), at that monitor's scale: its page gets the size
// asked for below the origin bar every popup has. Owned by the opener's window: it stays above it,
// is minimised with it, and has no taskbar button of its own.
HWND createPopupWindow(HWND opener, const PopupRequest& request) {
    constexpr const wchar_t* kClassName = L"WebViewShellPopup";
    if (!registerWindowClass(kClassName, popupProcedure)) return nullptr;
    HMONITOR monitor = MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& work = info.rcWork.right > info.rcWork.left ? info.rcWork : info.rcMonitor;
    const double scale = monitorScale(monitor);
    const RECT frame = frameForDpi(WS_OVERLAPPEDWINDOW, 0, monitorDpi(monitor));
    const PhysicalRect placed =
        placePopup(request, PhysicalRect{work.left, work.top, work.right - work.left, work.bottom - work.top},
                   FrameExtents{.left = -frame.left, .right = frame.right, .top = -frame.top, .bottom = frame.bottom}, scale,
                   WindowChrome::barHeightAt(scale));
    return CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, placed.x, placed.y, placed.width, placed.height, opener,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The popup's web view is ready (settings, behaviour, scripts): it becomes the new window, and
// only then gets the handlers that serve its pages, as the SDK asks of handlers such as
// WebResourceRequested (added before, they are never called).
// Settles the page's request: hands the engine `view` as the new window (none: the request is
// dropped), runs `then` once it is, and completes the request.
using Settle = std::function<void(ICoreWebView2* view, const std::function<void()>& then)>;

void handOver(const WeakWindow& weak, PopupId id, const Settle& settle) {
    Popup* live = livePopup(weak, id);
    if (!live) {
        settle(nullptr, {});
        return;
    }
    // The engine's first navigation in it is the popup's first document (webview2_behaviour.cpp).
    live->page->documents.awaitEnginesNavigation();
    bool wired = false;
    settle(live->page->webView.get(), [&] { wired = SUCCEEDED(wirePage(weak, live->page)); });
    // A page that cannot be served its own origin is not shown at all.
    if (!wired) closePopup(live);
    else ShowWindow(live->window, SW_SHOWNORMAL);
}

}  // namespace

HRESULT onNewWindow(const WeakWindow& weak, const WeakLink& openerLink, ICoreWebView2NewWindowRequestedEventArgs* args) {
    auto state = weak.lock();
    auto opener = openerLink.lock();
    if (!state || !opener || !args) return S_OK;
    const bool allowed = guardedCallbackOr(
        [&] {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            CoTaskString owned(uri);
            return navigationRule().allows({uri ? narrow(uri) : std::string(), NavigationTarget::TopLevel});
        },
        [] { return false; });
    // The engine's popup blocker is off for web views ("the app is able to use this flag to block
    // non-user initiated popups", the IDL's IsUserInitiated): a window.open from a timer, a load
    // handler or an advertisement's frame opens nothing, as in a browser.
    BOOL userInitiated = FALSE;
    args->get_IsUserInitiated(&userInitiated);
    if (!state->environment || !allowed || !userInitiated) return args->put_Handled(TRUE);

    HWND window = createPopupWindow(opener->window ? opener->window : state->parent, requestOf(args));
    if (!window) return args->put_Handled(TRUE);
    // In the process's theme before it is first shown.
    if (state->theme == Theme::Dark) setTitleBarTheme(window, Theme::Dark);
    auto popup = std::make_unique<Popup>();
    popup->id = ++state->popupsMade;
    popup->owner = weak;
    popup->window = window;
    popup->slot.setBackground(windowBackground(*state));
    const std::string label = popupLabel(opener->label, ++opener->popupsOpened);
    const PopupId id = popup->id;
    // A popup always says where it is.
    popup->chrome = std::make_unique<WindowChrome>(window, true, hostedOrigin(*state->app), state->openInBrowser, state->theme);
    popup->slot.setChrome(popup->chrome.get());
    popup->chrome->pageAreaChanged = [weak, id] {
        if (Popup* live = livePopup(weak, id)) live->slot.relayOut();
    };
    // From the start: its first document is the engine's blank one.
    popup->chrome->documentCommitted("about:blank", false);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(popup.get()));
    state->popups.push_back(std::move(popup));

    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    auto held = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(args);
    const Settle settle = [held, deferral](ICoreWebView2* view, const std::function<void()>& then) {
        if (view) held->put_NewWindow(view);
        if (view && then) then();
        held->put_Handled(TRUE);
        if (deferral) deferral->Complete();
    };
    const HRESULT created = state->environment->CreateCoreWebView2Controller(
        window, makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [weak, id, settle, label](HRESULT result, ICoreWebView2Controller* controller) {
                        auto state = weak.lock();
                        Popup* raw = livePopup(weak, id);
                        auto giveUp = [&] {
                            if (controller) controller->Close();
                            if (raw) closePopup(raw);
                            settle(nullptr, {});
                            return S_OK;
                        };
                        ComPtr<ICoreWebView2> view;
                        if (!raw || FAILED(result) || !controller || FAILED(controller->get_CoreWebView2(view.put())) || !view ||
                            FAILED(applySettings(*state->window, *view.get())))
                            return giveUp();
                        auto heldController = ComPtr<ICoreWebView2Controller>::retain(controller);
                        // A popup takes no file dropped on it: the shell's drop handling is the
                        // window's, and the engine would open the file in the page's place.
                        if (auto fourth = heldController.as<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
                            fourth->put_AllowExternalDrop(FALSE);
                        RECT client{};
                        GetClientRect(raw->window, &client);
                        raw->slot.setBounds(client);
                        raw->slot.attach(heldController, view);
                        raw->page = std::make_shared<PageLink>(label, heldController, view);
                        raw->page->owner = weak;
                        raw->page->popup = id;
                        raw->page->window = raw->window;
                        raw->page->network = state->network;
                        raw->page->chrome = raw->chrome.get();
                        raw->slot.visibilityChanged = [weak, id](bool visible) {
                            if (Popup* live = livePopup(weak, id); live && live->page) visibilityChanged(*live->page, visible);
                        };
                        // A popup whose navigations the program cannot hear is not opened.
                        if (FAILED(applyBehaviour(weak, raw->page, id))) return giveUp();
                        // Handed to the engine once its scripts are in place, so that its first
                        // document runs them too.
                        const HRESULT added = addPageScripts(state, *raw->page, [weak, id, settle](HRESULT added) {
                            if (FAILED(added)) {
                                if (Popup* live = livePopup(weak, id)) closePopup(live);
                                settle(nullptr, {});
                                return;
                            }
                            handOver(weak, id, settle);
                        });
                        if (FAILED(added)) return giveUp();
                        return S_OK;
                    })
                    .get());
    if (FAILED(created)) {
        if (Popup* live = livePopup(weak, id)) closePopup(live);
        settle(nullptr, {});
    }
    return S_OK;
}

}  // namespace wvs::win32
