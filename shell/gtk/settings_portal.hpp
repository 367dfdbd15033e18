#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "gobject_ptr.hpp"
#include "webview_shell/theme.hpp"

namespace wvs::gtk {

// The desktop's light or dark preference, as the settings portal on the session bus reports it
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme). Neither GTK 3 nor the
// engine reads it themselves. Nothing here waits: the portal is asked once, asynchronously and with
// a time-out (starting it takes a moment, and a broken one may never answer), and its changes are
// followed from then on. No bus, no portal, no answer or an error all mean no preference.
class SettingsPortal {
public:
    using Changed = std::function<void(ColorSchemePreference)>;

    // `bus` may be null. Subscribes to the portal's changes first, then asks for the setting, so
    // that a change in between is not lost.
    explicit SettingsPortal(GDBusConnection* bus);
    ~SettingsPortal();
    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    // What the portal said last.
    ColorSchemePreference preference() const { return preference_; }
    // Runs on the main loop each time the portal answers or reports a change.
    void onChanged(Changed changed) { changed_ = std::move(changed); }

private:
    static void onSettingChanged(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                 GVariant* parameters, gpointer self);
    static void onRead(GObject* bus, GAsyncResult* result, gpointer data);
    void read(const char* method);
    void said(ColorSchemePreference preference);

    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancellable_;
    guint subscription_ = 0;
    bool triedRead_ = false;
    ColorSchemePreference preference_ = ColorSchemePreference::NoPreference;
    Changed changed_;
};

// The portal's color-scheme value, under however many variants it comes (Read wraps it in two).
ColorSchemePreference colorSchemeOf(GVariant* value);

}  // namespace wvs::gtk
