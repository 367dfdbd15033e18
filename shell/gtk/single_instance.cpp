#include "single_instance.hpp"

#include "webview_shell/guard.hpp"

namespace wvs::gtk {

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier) {
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance());
    if (!g_application_id_is_valid(identifier.c_str())) return instance;
    instance->application_ =
        GObjectPtr<GApplication>::adopt(g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(instance->application_.get(), "activate", G_CALLBACK(activated), instance.get());
    // Without a session bus GIO registers the application as a local one and says so with no error;
    // any other failure leaves this start on its own as well.
    if (!g_application_register(instance->application_.get(), nullptr, nullptr)) instance->application_.reset();
    return instance;
}

bool SingleInstance::secondary() const {
    return application_ && g_application_get_is_remote(application_.get());
}

void SingleInstance::activateOwner() {
    if (!secondary()) return;
    g_application_activate(application_.get());
    // The request is sent without waiting for a reply; make sure it has left before the process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

GDBusConnection* SingleInstance::bus() const {
    return application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
}

void SingleInstance::onActivated(std::function<void()> present) { present_ = std::move(present); }

void SingleInstance::activated(GApplication*, gpointer self) {
    guardedCallback([&] {
        auto* instance = static_cast<SingleInstance*>(self);
        if (instance->present_) instance->present_();
    });
}

}  // namespace wvs::gtk
