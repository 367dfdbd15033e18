// A page's notifications, shown by the program (ICoreWebView2_24's NotificationReceived, handled)
// rather than by the engine's own UI: so they say the program's name, bounded as on every platform
// (webview_shell/notification_text.hpp: the title and body cut and shown as text, at most
// kNotificationsOpen at once, a newer one taking the oldest down), an "Open" brings the page's window
// forward, and the page hears what became of each ("the host will be responsible for handling the
// notification and for letting the web content know that the notification has been displayed,
// clicked, or closed", the IDL). A page's own close() takes it off the screen.
#include "webview2_parts.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "dpi_awareness.hpp"
#include "notification_window.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/notification_text.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {

Notifications::Notifications(std::string app) : app_(std::move(app)) {}

Notifications::~Notifications() {
    // The window goes: what it still shows is closed for its pages.
    while (!shown_.empty()) takeDown(shown_.begin(), true);
}

void Notifications::show(const std::shared_ptr<PageLink>& link, ComPtr<ICoreWebView2Notification> notification, Theme theme) {
    if (shown_.size() >= kNotificationsOpen) takeDown(shown_.begin(), true);
    const std::uint64_t serial = ++made_;
    const auto read = [&](HRESULT (STDMETHODCALLTYPE ICoreWebView2Notification::*get)(LPWSTR*)) {
        LPWSTR value = nullptr;
        if (FAILED((notification.get()->*get)(&value)) || !value) return std::string();
        CoTaskString owned(value);
        return narrow(value);
    };
    const NotificationText text = notificationText(read(&ICoreWebView2Notification::get_Title),
                                                   read(&ICoreWebView2Notification::get_Body), false);
    HMONITOR monitor = MonitorFromWindow(link->window, MONITOR_DEFAULTTOPRIMARY);
    Shown entry;
    entry.serial = serial;
    entry.notification = notification;
    entry.page = link;
    entry.window = NotificationWindow::show(
        {.app = app_, .title = text.summary, .body = text.body, .theme = theme, .scale = monitorScale(monitor)},
        [this, serial, alive = std::weak_ptr<bool>(alive_)](bool opened) {
            if (alive.lock()) answered(serial, opened);
        });
    entry.monitor = monitor;
    // The page closed it itself: it goes, and the page needs no word of it.
    notification->add_CloseRequested(makeHandler<ICoreWebView2NotificationCloseRequestedEventHandler>(
                                         IID_ICoreWebView2NotificationCloseRequestedEventHandler,
                                         [this, serial](ICoreWebView2Notification*, IUnknown*) {
                                             runLater([this, serial, alive = std::weak_ptr<bool>(alive_)] {
                                                 if (alive.lock()) closedByPage(serial);
                                             });
                                             return S_OK;
                                         })
                                         .get(),
                                     &entry.token);
    shown_.push_back(std::move(entry));
    notification->ReportShown();
    layOut();
    // Gone after a while unless the user took it.
    runAfter(kNotificationOnScreen, [this, serial, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) answered(serial, std::nullopt);
    });
}

Notifications::Iterator Notifications::find(std::uint64_t serial) {
    return std::find_if(shown_.begin(), shown_.end(), [serial](const Shown& entry) { return entry.serial == serial; });
}

void Notifications::takeDown(Iterator entry, bool tellPage) {
    Shown gone = std::move(*entry);
    shown_.erase(entry);
    gone.notification->remove_CloseRequested(gone.token);
    if (tellPage) gone.notification->ReportClosed();
}

void Notifications::answered(std::uint64_t serial, std::optional<bool> opened) {
    const auto entry = find(serial);
    if (entry == shown_.end()) return;
    if (opened == true) {
        entry->notification->ReportClicked();
        if (auto page = entry->page.lock()) {
            // The page's window comes forward (the user's click lets it take the foreground).
            if (IsIconic(page->window)) ShowWindow(page->window, SW_RESTORE);
            SetForegroundWindow(page->window);
        }
    }
    takeDown(entry, true);
    layOut();
}

void Notifications::closedByPage(std::uint64_t serial) {
    const auto entry = find(serial);
    if (entry == shown_.end()) return;
    takeDown(entry, false);
    layOut();
}

void Notifications::layOut() {
    std::map<HMONITOR, int> bottoms;
    for (auto entry = shown_.rbegin(); entry != shown_.rend(); ++entry) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(entry->monitor, &info);
        const RECT& work = info.rcWork;
        auto [at, fresh] = bottoms.emplace(entry->monitor, work.bottom - 8);
        entry->window->place(work.right - 8, at->second, work.top);
        at->second -= entry->window->size().cy + 8;
    }
}

void dropNotifications(WindowWebView& state) { state.notifications.reset(); }

namespace {

HRESULT onNotification(const WeakWindow& weak, const WeakLink& weakLink, ICoreWebView2NotificationReceivedEventArgs* args) {
    auto state = weak.lock();
    auto link = weakLink.lock();
    if (!state || !link || !args) return S_OK;
    ComPtr<ICoreWebView2Notification> notification;
    if (FAILED(args->get_Notification(notification.put())) || !notification) return S_OK;
    // The program's from here: the engine shows nothing of its own. Its window comes after the
    // engine's handler.
    args->put_Handled(TRUE);
    runLater([weak, weakLink, notification = std::move(notification)] {
        auto state = weak.lock();
        auto link = weakLink.lock();
        if (!state || !link) return;
        if (!state->notifications)
            state->notifications =
                std::make_unique<Notifications>(state->app->config.productName.value_or(state->app->config.identifier));
        state->notifications->show(link, notification, state->theme);
    });
    return S_OK;
}

}  // namespace

HRESULT applyNotifications(const WeakWindow& weak, const std::shared_ptr<PageLink>& link) {
    auto twentyFourth = link->webView.as<ICoreWebView2_24>(IID_ICoreWebView2_24);
    if (!twentyFourth) return S_OK;
    const WeakLink weakLink = link;
    return link->handlers.listen(twentyFourth, &ICoreWebView2_24::add_NotificationReceived,
                                 &ICoreWebView2_24::remove_NotificationReceived,
                                 makeHandler<ICoreWebView2NotificationReceivedEventHandler>(
                                     IID_ICoreWebView2NotificationReceivedEventHandler,
                                     [weak, weakLink](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) {
                                         return guardedCallback([&] { return onNotification(weak, weakLink, args); }, S_OK);
                                     }));
}

}  // namespace wvs::win32
