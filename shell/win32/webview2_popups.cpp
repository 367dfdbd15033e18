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

HWND createPopupWindow(HWND owner, int width, int height) {
    constexpr const wchar_t* kClassName = L"WebViewShellPopup";
    if (!registerWindowClass(kClassName, popupProcedure)) return nullptr;
    // The page asks for its client area in CSS pixels: scaled like the owner window.
    const double scale = monitorScale(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY));
    RECT frame{0, 0, toPhysical(width, scale), toPhysical(height, scale)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The size the page asked for, in CSS pixels, within reason; the shell's default without one.
std::pair<int, int> requestedSize(ICoreWebView2NewWindowRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WindowFeatures> features;
    BOOL hasSize = FALSE;
    UINT32 w = 0, h = 0;
    if (SUCCEEDED(args->get_WindowFeatures(features.put())) && features && SUCCEEDED(features->get_HasSize(&hasSize)) &&
        hasSize && SUCCEEDED(features->get_Width(&w)) && SUCCEEDED(features->get_Height(&h)) && w > 0 && h > 0)
        return {static_cast<int>(std::min<UINT32>(w, 16384)), static_cast<int>(std::min<UINT32>(h, 16384))};
    return {kDefaultPopupWidth, kDefaultPopupHeight};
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
    if (!state->environment || !allowed) return args->put_Handled(TRUE);

    const auto [width, height] = requestedSize(args);
    HWND window = createPopupWindow(state->parent, width, height);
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
                        raw->page = std::make_shared<PageLink>(label, heldController, view, state->router());
                        raw->page->budget = &raw->budget;
                        raw->page->owner = weak;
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
