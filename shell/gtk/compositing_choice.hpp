#pragma once

#include <gio/gio.h>

#include "webview_shell/compositing.hpp"

namespace wvs::gtk {

// How the engine composites in this process, chosen for the machine on the first call and kept
// (webview_shell/compositing.hpp), with its reason on the start-up trace. Call it first before any
// other thread runs: where compositing goes off, the engine's own switch is set in the environment
// (WEBKIT_DISABLE_COMPOSITING_MODE), which is read by the engine's processes as they start, so that
// none of them sets up GL for compositing it will never do; the web views' hardware-acceleration
// policy says the same through the engine's settings.
Compositing machineCompositing();

// Programs the shell starts for the user get the environment the program was started with.
void withoutOwnEngineSwitch(GAppLaunchContext* context);

}  // namespace wvs::gtk
