/*
 * Both public functions draw on one decision, made on whichever call comes first and kept for the
 * life of the process, so the machine is read, the reason traced and the environment changed at
 * most once.
 */
#include "compositing_choice.hpp"

#include "posix/rendering_machine.hpp"
#include "webview_shell/trace.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kEngineSwitch = "WEBKIT_DISABLE_COMPOSITING_MODE";

struct Chosen {
    Compositing compositing;
    bool switchSet;
};

const Chosen& chosen() {
    static const Chosen once = [] {
        const CompositingChoice choice =
            chooseCompositing(readRenderingMachine("/", [](const char* name) { return g_getenv(name); }));
        traceMilestone("compositing: ", choice.reason);
        // False when compositing stays on or g_setenv fails; launched programs then keep the
        // variable as they inherited it.
        const bool set = choice.compositing == Compositing::Off && g_setenv(kEngineSwitch, "1", TRUE);
        return Chosen{choice.compositing, set};
    }();
    return once;
}

}  // namespace

Compositing machineCompositing() { return chosen().compositing; }

void withoutOwnEngineSwitch(GAppLaunchContext* context) {
    if (chosen().switchSet) g_app_launch_context_unsetenv(context, kEngineSwitch);
}

}  // namespace wvs::gtk
