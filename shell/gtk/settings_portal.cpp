/*
 * Follows the desktop's light or dark preference through the settings portal on D-Bus. The
 * constructor subscribes to changes and starts an asynchronous read of the current value; both
 * results are decoded by colorSchemeOf() and end in said(), which stores the preference and tells
 * the listener. Without a bus neither happens and the preference keeps its initial value.
 */
#include "settings_portal.hpp"

#include <chrono>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Long enough for a portal that is being started; the windows do not wait for it meanwhile.
constexpr std::chrono::milliseconds kPatience{5000};
// Read answers a variant in a variant; more than that is no answer of a portal.
constexpr int kMostWrappings = 4;

}  // namespace

// Null, another type or too many wrappings all give NoPreference. ReadOne's answer arrives as a
// variant holding the number and is unwrapped once, Read's twice, and a change signal's value not
// at all.
ColorSchemePreference colorSchemeOf(GVariant* value) {
    GVariantPtr held(value ? g_variant_ref(value) : nullptr);
    // Four wrappings are removed at most; if a variant is still left, `held` becomes null and the
    // loop ends. The inner value is fetched before reset() drops the outer one.
    for (int wrappings = 0; held && g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT); ++wrappings)
        held.reset(wrappings < kMostWrappings ? g_variant_get_variant(held.get()) : nullptr);
    if (!held || !g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return ColorSchemePreference::NoPreference;
    switch (g_variant_get_uint32(held.get())) {
        case 1: return ColorSchemePreference::Dark;
        case 2: return ColorSchemePreference::Light;
        default: return ColorSchemePreference::NoPreference;  // 0 is "no preference"; anything else is unknown to us
    }
}

SettingsPortal::SettingsPortal(GDBusConnection* bus)
    : bus_(GObjectPtr<GDBusConnection>::retain(bus)), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    if (!bus_) return;
    // Subscribed before the read, so a change made while the read is under way is not missed. The
    // bus filters on the namespace, the signal's first argument, but not on the key.
    subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kInterface, "SettingChanged", kPath,
                                                       kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, this,
                                                       nullptr);
    read("ReadOne");
}

SettingsPortal::~SettingsPortal() {
    // A read still pending completes later with a cancelled error, by which onRead() knows not to
    // touch this object.
    g_cancellable_cancel(cancellable_.get());
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// The call returns at once and the answer comes to onRead(). A reply of any type but "(v)" arrives
// there as an error.
void SettingsPortal::read(const char* method) {
    g_dbus_connection_call(bus_.get(), kPortal, kPath, kInterface, method, g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kPatience.count()),
                           cancellable_.get(), onRead, this);
}

void SettingsPortal::onRead(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
    GErrorPtr error(raw);
    // Must come before any use of `data`, which may point to a destroyed object by now.
    if (cancelled(error)) return;  // the owner is gone
    guardedCallback([&] {
        auto* self = static_cast<SettingsPortal*>(data);
        if (!reply) {
            // A portal older than ReadOne has only Read.
            if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !self->triedRead_) {
                // Set before the second call, so that a portal knowing neither method is asked
                // twice and no more.
                self->triedRead_ = true;
                self->read("Read");
            }
            // Any other failure leaves the preference as it was and the listener uncalled.
            return;
        }
        const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        self->said(colorSchemeOf(value.get()));
    });
}

void SettingsPortal::onSettingChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                      GVariant* parameters, gpointer data) {
    guardedCallback([&] {
        // g_variant_get() requires a matching type, so a signal of another shape is dropped first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char *space = nullptr, *key = nullptr;
        GVariant* raw = nullptr;
        // The two strings are borrowed from `parameters`; the value is a new reference, which
        // `value` releases.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
        const GVariantPtr value(raw);
        if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
            static_cast<SettingsPortal*>(data)->said(colorSchemeOf(value.get()));
    });
}

void SettingsPortal::said(ColorSchemePreference preference) {
    // Stored before the listener runs, and the listener is called even when the preference is the
    // same as before.
    preference_ = preference;
    if (changed_) changed_(preference);
}

}  // namespace wvs::gtk
