#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// What the system says of the network (GIO's network monitor), for the pages that wait on it. The
// monitor is made on a worker thread: the implementations GIO picks on a desktop ask the system bus
// or the portal synchronously while they start, which the main loop must never wait on. Until its
// first answer the network counts as available.
class NetworkWatch {
public:
    using Listener = std::function<void(bool available)>;

    static NetworkWatch& instance();
    // Makes the monitor, once; called early, so that its first answer is in before any page fails.
    void start();
    bool available() const { return available_; }

    // `listener` hears of every change the monitor reports, until the returned id is dropped.
    int listen(Listener listener);
    void drop(int id);

private:
    NetworkWatch() = default;
    static void made(GObject*, GAsyncResult* result, gpointer);
    static void changed(GNetworkMonitor*, gboolean available, gpointer);

    bool started_ = false;
    bool available_ = true;
    GObjectPtr<GNetworkMonitor> monitor_;
    std::map<int, Listener> listeners_;
    int lastId_ = 0;
};

}  // namespace wvs::gtk
