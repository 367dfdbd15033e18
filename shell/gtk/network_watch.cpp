/*
 * Builds the system's network monitor on a worker thread, then keeps the last reported state and
 * passes changes to registered listeners. `start` launches the task, `made` takes over the result
 * on the context that started it, and `changed` updates the state and calls the listeners. Without
 * a monitor, the initial state stands.
 */
#include "network_watch.hpp"

#include <vector>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {

NetworkWatch& NetworkWatch::instance() {
    static NetworkWatch watch;
    return watch;
}

void NetworkWatch::start() {
    if (std::exchange(started_, true)) return;
    GTask* task = g_task_new(nullptr, nullptr, &NetworkWatch::made, nullptr);
    // Made where no thread-default context is pushed, the monitor reports its changes through the
    // global default context: the main loop's.
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer, GCancellable*) {
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        // The default monitor is GLib's own, so the task needs a reference of its own, which
        // `made` later adopts.
        g_task_return_pointer(running, g_object_ref(monitor), g_object_unref);
    });
    g_object_unref(task);
}

void NetworkWatch::made(GObject*, GAsyncResult* result, gpointer) {
    guardedCallback([&] {
        auto monitor = GObjectPtr<GNetworkMonitor>::adopt(
            static_cast<GNetworkMonitor*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
        if (!monitor) return;
        NetworkWatch& self = instance();
        g_signal_connect(monitor.get(), "network-changed", G_CALLBACK(&NetworkWatch::changed), nullptr);
        const bool available = g_network_monitor_get_network_available(monitor.get()) != FALSE;
        self.monitor_ = std::move(monitor);
        // The signal reports only later changes, so a first answer that differs is passed on by
        // hand: offline against the initial `true` calls the listeners, online stays silent.
        if (available != self.available_) changed(self.monitor_.get(), available, nullptr);
    });
}

void NetworkWatch::changed(GNetworkMonitor*, gboolean available, gpointer) {
    guardedCallback([&] {
        NetworkWatch& self = instance();
        self.available_ = available != FALSE;
        // A listener may drop itself, or another, while it hears.
        std::vector<int> ids;
        for (const auto& [id, listener] : self.listeners_) ids.push_back(id);
        for (int id : ids)
            if (auto found = self.listeners_.find(id); found != self.listeners_.end()) {
                // Called through a copy, since `drop` may erase the map's entry while it runs.
                Listener listener = found->second;
                listener(self.available_);
            }
    });
}

int NetworkWatch::listen(Listener listener) {
    listeners_.emplace(++lastId_, std::move(listener));
    return lastId_;
}

void NetworkWatch::drop(int id) { listeners_.erase(id); }

}  // namespace wvs::gtk
