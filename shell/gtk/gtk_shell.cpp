#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "../posix/profile_lock.hpp"
#include "bridge.hpp"
#include "compositing_choice.hpp"
#include "desktop_theme.hpp"
#include "gtk_platform.hpp"
#include "page_close.hpp"
#include "print_dialog.hpp"
#include "shell_window.hpp"
#include "single_instance.hpp"
#include "spell_checking.hpp"
#include "settings_portal.hpp"
#include "web_view_behaviour.hpp"
#include "webview_shell/fatal.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/already_running.hpp"
#include "webview_shell/unresponsive_renderer.hpp"
#include "webview_shell/app_folders.hpp"
#include "webview_shell/shell.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/page_scripts.hpp"
#include "webview_shell/shell_run.hpp"
#include "webview_shell/shell_session.hpp"
#include "webview_shell/theme.hpp"
#include "webview_shell/trace.hpp"

namespace wvs {
namespace {

// Everything one running application owns; released before the process ends.
class GtkApplicationState {
public:
    GtkApplicationState(ShellConfig config, AppDefinition app, std::optional<std::filesystem::path> profile,
                        GDBusConnection* bus, std::unique_ptr<gtk::SettingsPortal> portal)
        : config_(std::move(config)),
          app_(std::move(app)),
          profile_(std::move(profile)),
          theme_(std::move(portal), requestedTheme(app_), [this](Theme theme) { themeChanged(theme); }),
          platform_(windows_, theme_),
          session_(app_, config_, platform_, scripts::bridgeBootstrap(), drawBridgeKey(), [] { gtk_main_quit(); }) {
        const std::string name = app_.config.productName.value_or(app_.config.identifier);
        notifications_ = std::make_unique<gtk::DesktopNotifications>(bus, name, app_.config.identifier,
                                                                     [this] { presentFirstWindow(); });
        chrome_.productName = name;
        chrome_.hostedOrigin = hostedOrigin(app_);
        chrome_.openInBrowser = [this](const std::string& address) {
            platform_.openWithDefaultHandlerAsync(address, [](std::expected<void, std::string> opened) {
                if (!opened) std::fprintf(stderr, "the address could not be opened: %s\n", opened.error().c_str());
            });
        };
    }

    // Torn down in the order of who points at whom: the windows' web views first (their handlers
    // reach the bridge, the notifications and the context's permission memory), then the
    // notifications (each page notification's handler points at them), then the bridge (the
    // context's scheme handler points at it; without a web view no request comes), and the context
    // last, which ends the engine's processes. The members then go in reverse order of declaration:
    // the platform cancels what it still waits for before the theme it reads goes.
    ~GtkApplicationState() {
        windows_.clear();
        notifications_.reset();
        profiles_.clear();
    }

    // Runs at the loop's first event. Errors are kept and raised once the loop has returned, so that
    // no exception crosses the toolkit.
    static gboolean firstEvent(gpointer data) {
        traceMilestone("event loop started");
        auto* self = static_cast<GtkApplicationState*>(data);
        self->session_.run().setUp([self] { return self->setup(); });
        return G_SOURCE_REMOVE;
    }

    const std::optional<std::string>& setupError() const { return session_.run().failure(); }

    // Brings the first window to the front, as a later start of the program asks (with the tokens
    // the desktop gave it) or a click on a notification.
    void presentFirstWindow(const gtk::LaunchTokens& tokens = {}) {
        GtkWindow* window = windows_.empty() ? nullptr : windows_.front()->window();
        if (!window) return;
        guint32 time = GDK_CURRENT_TIME;
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
        if (native && GDK_IS_X11_WINDOW(native)) {
            // The start's id, handed to the window before it is presented, ends the start-up
            // sequence (the launcher's busy cursor) and lends the window the start's time.
            if (!tokens.startupId.empty()) gtk_window_set_startup_id(window, tokens.startupId.c_str());
            // A request that comes over the bus carries no input event; window managers that
            // prevent focus stealing honour a present only with a real timestamp.
            time = gdk_x11_get_server_time(native);
        }
#endif
#ifdef GDK_WINDOWING_WAYLAND
        // The compositor lets a window take the focus on the token of the start that asked for it.
        const std::string& token = tokens.activationToken.empty() ? tokens.startupId : tokens.activationToken;
        if (native && GDK_IS_WAYLAND_WINDOW(native) && !token.empty())
            gdk_wayland_display_set_startup_notification_id(gdk_window_get_display(native), token.c_str());
#endif
        gtk_window_present_with_time(window, time);
        // A page's print dialog stays over its window.
        if (GtkWindow* printing = gtk::waitingPrintDialog()) gtk_window_present_with_time(printing, time);
    }

    // Every close request from the window system goes to the window's page first (page_close.hpp):
    // the window closes once the page lets it go, or at the user's second request. The toolkit's
    // own dispatch drops a request while a widget of another window holds its grab (an open list of
    // a page's <select>, a modal dialog), and lets a handler claim it; so requests for the shell's
    // windows, popups included, are taken here, before that dispatch.
    static void dispatch(GdkEvent* event, gpointer) {
        guardedCallback([&] {
            if (event->type == GDK_DELETE && gtk::closeRefused(event->any.window)) return;
            if (event->type == GDK_DELETE && gtk::requestPageClose(event->any.window)) return;
            gtk_main_do_event(event);
        });
    }

private:
    std::expected<void, std::string> setup() {
        auto created = createWindows();
        // Whatever the toolkit and the engine installed on their way up, the overflow report stays.
        keepStackOverflowReport();
        return created;
    }

    // The engine state of one profile folder (none: private windows'), shared by the windows that
    // have it, as each window's profile is its own folder on every platform (prepareProfileFolder).
    // The bridge is declared after the context: it goes first, its scheme handler pointing at it.
    struct Profile {
        std::optional<std::filesystem::path> folder;
        std::optional<ProfileLock> lock;  // a later window's folder; the first's is locked before the loop
        std::unique_ptr<gtk::WebContext> context;
        std::unique_ptr<gtk::Bridge> bridge;
        // Shared with the web views, which hold it weakly.
        std::shared_ptr<gtk::BehaviourHost> host = std::make_shared<gtk::BehaviourHost>();
    };

    std::expected<Profile*, std::string> profileFor(const WindowDefinition& definition) {
        // The first window's folder was prepared and locked before the loop started.
        std::optional<std::filesystem::path> folder = profile_;
        if (!profiles_.empty() || !profile_) {
            auto prepared = prepareProfileFolder(platformKnownFolders(), app_, definition);
            if (!prepared) return std::unexpected(prepared.error());
            folder = std::move(*prepared);
        }
        for (const auto& known : profiles_)
            if (known->folder == folder) return known.get();
        auto made = std::make_unique<Profile>();
        made->folder = folder;
        if (folder && folder != profile_) {
            // Never waited for on the loop: a folder another instance holds is refused.
            auto lock = ProfileLock::acquire(*folder, std::chrono::milliseconds(0));
            if (lock) made->lock = std::move(*lock);
            else if (std::holds_alternative<ProfileLock::Busy>(lock.error()))
                return std::unexpected("the profile folder \"" + folder->string() + "\" of the window `" +
                                       definition.label + "` is in use by another instance");
        }
        made->context = gtk::WebContext::create(app_, definition, folder);
        made->bridge = std::make_unique<gtk::Bridge>(session_, made->context->get());
        gtk::installDownloadHandling(made->context->get(), platform_);
        Profile* profile = made.get();
        profile->host->attachPopup = [this, profile](WebKitWebView* view, const std::string& label) {
            theme_.followPopup(view);
            gtk::checkSpellingWhenTyping(view);
            profile->bridge->registerView(view, label);
        };
        profile->host->permissions = &profile->context->permissions();
        profile->host->typedWorkMessage = typedWorkMessage(session_.bridgeKeyHex());
        profile->host->notifications = notifications_.get();
        profile->host->chrome = &chrome_;
        profiles_.push_back(std::move(made));
        return profile;
    }

    std::expected<void, std::string> createWindows() {
        return session_.run().createStartWindows(app_, [this](const WindowDefinition& definition) -> std::expected<void, std::string> {
            auto found = profileFor(definition);
            if (!found) return std::unexpected(found.error());
            Profile* profile = *found;
            const std::string label = definition.label;
            auto window = gtk::ShellWindow::create(
                definition, app_, *profile->context, chrome_, [this, label, &definition, profile](WebKitWebView* view) {
                    theme_.follow(view, definition.backgroundColor);
                    profile->bridge->attach(view, label);
                    gtk::installWebViewBehaviour(view, label, initialAddress(definition.address, kSchemeLocalOrigin),
                                                 profile->host);
                },
                [this] { session_.run().windowClosed(); });
            if (!window) return std::unexpected(window.error());
            windows_.push_back(std::move(*window));
            return {};
        });
    }

    // The pages of every window hear of it (those allowed to listen: the program's own).
    void themeChanged(Theme theme) {
        for (const auto& window : windows_)
            if (window->isOpen())
                session_.router().emitEvent(window->label(), kThemeChangedEvent, std::string(themeName(theme)));
    }

    ShellConfig config_;
    AppDefinition app_;
    std::optional<std::filesystem::path> profile_;
    std::vector<std::unique_ptr<gtk::ShellWindow>> windows_;
    gtk::DesktopTheme theme_;
    gtk::GtkPlatform platform_;
    ShellSession session_;
    std::unique_ptr<gtk::DesktopNotifications> notifications_;
    gtk::PageChrome chrome_;
    std::vector<std::unique_ptr<Profile>> profiles_;
};


// The profile folder of the engine state the first window makes, created if need be (none for a
// private window), once: the engine state is made on it later.
std::expected<std::optional<std::filesystem::path>, std::string> startProfileFolder(const AppDefinition& app) {
    for (const WindowDefinition& window : app.config.app.windows)
        if (window.createAtStart) return prepareProfileFolder(platformKnownFolders(), app, window);
    return std::nullopt;
}

// Another instance has the profile and did not come forward: said on standard error and, where
// there is a display, in a dialog, since a start from the desktop has no terminal.
int alreadyRunning(const AppDefinition& app, std::optional<long> holder) {
    const std::string name = app.config.productName.value_or(app.config.identifier);
    const std::string message = alreadyRunningMessage(name, holder);
    writeFatalReport("Failed to setup app: " + message, std::source_location::current());
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                                   message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
        // Its button and its window's close button alike answer it. Closed by the latter, the
        // toolkit destroys it once more after this handler, while it still holds it: harmless,
        // where a destroy after the loop would reach a dialog already freed.
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* answered, int, gpointer) {
                             gtk_widget_destroy(GTK_WIDGET(answered));
                             gtk_main_quit();
                         }),
                         nullptr);
        gtk_widget_show(dialog);
        gtk_main();
    }
    return kSetupFailureExit;
}

}  // namespace

std::expected<int, RunError> run(ShellConfig config, AppDefinition app) {
    traceMilestone("shell started");
    if (!isMainThread()) return std::unexpected(RunError{"the event loop must be created on the main thread"});
    if (auto invalid = validateWindowList(app)) return std::unexpected(RunError{*invalid});
    // Docks match a window to its desktop entry by the X11 class and the Wayland application id, which
    // GDK takes from these; the entry and the icons are named by the identifier too. The class is set
    // once GTK is up, since its start-up derives a capitalised one from the program name.
    if (!app.config.identifier.empty()) g_set_prgname(app.config.identifier.c_str());
    if (app.config.productName) g_set_application_name(app.config.productName->c_str());
    // Chosen before the bus's thread starts, since it may set a variable of the engine's.
    gtk::machineCompositing();

    // A second start in the same session shows the running instance's window and ends here, before
    // it opens a display connection, a window or the profile; one that gets no answer says so.
    switch (gtk::activateRunningInstance(app.config.identifier, kActivationPatience)) {
        case gtk::Activation::Activated: return 0;
        case gtk::Activation::NoAnswer: return alreadyRunning(app, std::nullopt);
        case gtk::Activation::NoInstance: break;
    }
    // The profile is this process's before anything in it is opened: an instance in another session
    // of the user, or one started without a session bus, has it already.
    std::optional<ProfileLock> profileLock;
    auto profile = startProfileFolder(app);
    if (!profile) return endRun(profile.error());
    if (*profile) {
        // An instance on its way out lets go of the profile in a moment.
        auto lock = ProfileLock::acquire(**profile, kExitPatience);
        if (lock) {
            profileLock = std::move(*lock);
        } else if (const auto* busy = std::get_if<ProfileLock::Busy>(&lock.error())) {
            // An instance that took the profile a moment ago is on the bus by now, if it will be.
            if (gtk::activateRunningInstance(app.config.identifier, kActivationPatience) == gtk::Activation::Activated)
                return 0;
            return alreadyRunning(app, busy->holder);
        } else {
            // A file system without locks: the session's registration is what is left.
            std::fprintf(stderr, "the profile folder cannot be locked: %s\n",
                         std::get<ProfileLock::Failed>(lock.error()).message.c_str());
        }
    }
    auto instance = gtk::SingleInstance::claim(app.config.identifier);
    if (instance->ownerUnresponsive()) return alreadyRunning(app, std::nullopt);
    if (instance->secondary()) {
        // Another instance registered since it was asked.
        instance->activateOwner();
        return 0;
    }
    // Asked now, so that a running portal's answer is in before the first window is built; nothing
    // waits for it.
    auto portal = std::make_unique<gtk::SettingsPortal>(instance->bus());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(RunError{std::string("failed to initialize GTK: cannot open display ") +
                                        (display && *display ? display : "(DISPLAY is not set)")});
    }
    if (!app.config.identifier.empty()) gdk_set_program_class(app.config.identifier.c_str());
    traceMilestone("toolkit started");

    auto state = std::make_unique<GtkApplicationState>(std::move(config), std::move(app), std::move(*profile),
                                                       instance->bus(), std::move(portal));
    gdk_event_handler_set(&GtkApplicationState::dispatch, state.get(), nullptr);
    instance->onActivated([raw = state.get()](const gtk::LaunchTokens& tokens) { raw->presentFirstWindow(tokens); });
    g_idle_add(&GtkApplicationState::firstEvent, state.get());
    gtk_main();
    instance->onActivated(nullptr);
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);

    const std::optional<std::string> failure = state->setupError();
    state.reset();
    return endRun(failure);
}

}  // namespace wvs
