#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// What the desktop gave a later start so that the window it brings forward may take the focus and
// end the start's busy feedback: its start-up notification id (X11, DESKTOP_STARTUP_ID) and its
// activation token (Wayland, XDG_ACTIVATION_TOKEN). Empty where it gave none.
struct LaunchTokens {
    std::string startupId;
    std::string activationToken;
};

// One running instance per user session. The running instance owns the application identifier on
// the session bus; a later start asks it to show itself (activateRunningInstance) and ends without
// creating a window or touching the profile. Without a session bus (or with an identifier that is
// no valid bus name) registration does nothing, and the profile's lock alone keeps a second start
// out.
class SingleInstance {
public:
    // Registers on the session bus. This is a synchronous bus round trip, made once at start-up
    // before the event loop exists, so nothing waits on it later.
    static std::unique_ptr<SingleInstance> claim(const std::string& identifier);

    // Another instance owns the identifier.
    bool secondary() const;
    // Registration failed while another process owns the identifier: it is running, and did not
    // answer.
    bool ownerUnresponsive() const { return ownerUnresponsive_; }
    // Secondary: asks the owner to present its window and waits until the request has left.
    void activateOwner();
    // Owner: what a later start's request does (runs on the main loop), with that start's tokens.
    void onActivated(std::function<void(const LaunchTokens&)> present);
    // The session bus connection made at registration, or null without a session bus.
    GDBusConnection* bus() const;

private:
    static void activated(GApplication*, gpointer self);

    GObjectPtr<GApplication> application_;
    std::function<void(const LaunchTokens&)> present_;
    bool ownerUnresponsive_ = false;
};

enum class Activation {
    Activated,   // the running instance brings its window forward
    NoInstance,  // no session bus, or no instance on it
    NoAnswer,    // an instance owns the identifier and did not answer in time
};

// Asks the instance that owns `identifier` on the session bus to bring its window forward, and
// waits up to `timeout` for its answer (once, at start, before any loop exists).
Activation activateRunningInstance(const std::string& identifier, std::chrono::milliseconds timeout);

}  // namespace wvs::gtk
