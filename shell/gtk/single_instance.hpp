#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// One running instance per user session. The first start owns the application identifier on the
// session bus; a later start finds it taken, asks the owner to show itself and ends without
// creating a window or touching the profile. Without a session bus (or with an identifier that is no
// valid bus name) every start runs on its own, as if this did not exist.
class SingleInstance {
public:
    // Registers on the session bus. This is a synchronous bus round trip, made once at start-up
    // before the event loop exists, so nothing waits on it later.
    static std::unique_ptr<SingleInstance> claim(const std::string& identifier);

    // Another instance owns the identifier.
    bool secondary() const;
    // Secondary: asks the owner to present its window and waits until the request has left.
    void activateOwner();
    // Owner: what a later start's request does (runs on the main loop).
    void onActivated(std::function<void()> present);
    // The session bus connection made at registration, or null without a session bus.
    GDBusConnection* bus() const;

private:
    static void activated(GApplication*, gpointer self);

    GObjectPtr<GApplication> application_;
    std::function<void()> present_;
};

}  // namespace wvs::gtk
