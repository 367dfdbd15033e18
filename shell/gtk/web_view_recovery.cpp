#include "web_view_parts.hpp"

#include <cstdio>
#include <string>

#include "print_dialog.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

const char* terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "used more memory than it may";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

}  // namespace

// The engine's web process ended (crash, out of memory, killed): the page is loaded again, in a new
// process, unless that has happened too often of late; then the program's own page says so and
// lets the user try again.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    guardedCallback([&] {
        ViewState* state = behaviourOf(view);
        const char* uri = webkit_web_view_get_uri(view);
        const std::string address = uri ? uri : "";
        // A print dialog of the page that was has nothing left to print.
        cancelWaitingPrint(view);
        const auto decision =
            state ? state->recoveries.processGone(RecoveryBudget::Clock::now()) : RecoveryBudget::Decision{};
        std::fprintf(stderr, "the web process of %s %s; %s\n", address.c_str(), terminationReason(reason),
                     decision.reload ? "loading the page again" : "not loading it again, it failed too often");
        if (decision.reload) {
            if (state) state->recovering = true;
            webkit_web_view_reload(view);
            return;
        }
        const std::string page = recoveryFailedPage(address, decision.errorPageReason);
        // Shown in the page's place, under its address, so that going back and forth stays as it was.
        webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
    });
}

}  // namespace wvs::gtk
