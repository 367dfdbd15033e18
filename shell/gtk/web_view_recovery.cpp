#include "web_view_parts.hpp"

#include <cstdio>
#include <string>

#include "print_dialog.hpp"
#include "question.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/wait_clock.hpp"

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

// A hung web process cannot load anything: it is ended, and its end reloads the page as any other
// (onWebProcessTerminated, within the recovery budget).
void reloadHungPage(WebKitWebView* view) { webkit_web_view_terminate_web_process(view); }

void sayHang(const PageLink& state, std::string_view done) {
    std::fprintf(stderr, "%s\n", recoveryReport(state.label, "web process is not responding", done).c_str());
}

void askAboutHang(WebKitWebView* view, PageLink& state) {
    const Question question{
        .title = std::string(kPageNotResponding),
        .text = std::string(kPageNotResponding),
        .detail = std::string(kPageNotRespondingDetail),
        .decline = "_" + std::string(kWaitForPage),
        .accept = "_" + std::string(kReloadPage),
    };
    state.hangQuestion = ask(windowOf(view), question, [view = GObjectPtr<WebKitWebView>::retain(view)](Answer answer) {
        PageLink* state = linkOf(view.get());
        // Gone with its page (hangDocumentReplaced), or the process answers again: no answer.
        if (!state || !std::exchange(state->hangQuestion, nullptr)) return;
        const bool reload = answer == Answer::Accepted;
        state->hang.answered(reload);
        if (reload) {
            reloadHungPage(view.get());
        } else {
            std::fprintf(stderr, "web view %s: %.*s\n", state->label.c_str(), static_cast<int>(kWaitChosenReport.size()),
                         kWaitChosenReport.data());
        }
    });
}

void closeHangQuestion(PageLink& state) {
    if (GtkWidget* question = std::exchange(state.hangQuestion, nullptr)) gtk_widget_destroy(question);
}

// One report of the hang to the rule, and the next while it lasts.
void reportHang(WebKitWebView* view, PageLink& state) {
    switch (state.hang.reported(WaitClock::now())) {
        case UnresponsiveRenderer::Action::Reload:
            sayHang(state, kReloadingReport);
            reloadHungPage(view);
            break;
        case UnresponsiveRenderer::Action::Ask:
            sayHang(state, kAskingReport);
            askAboutHang(view, state);
            break;
        case UnresponsiveRenderer::Action::Wait: sayHang(state, ""); break;
    }
    if (!webkit_web_view_get_is_web_process_responsive(view))
        state.hangReports->set(WaitClock::now() + UnresponsiveRenderer::kReportInterval);
}

void onResponsiveness(WebKitWebView* view, GParamSpec*, gpointer) {
    guardedCallback([&] {
        PageLink* state = linkOf(view);
        if (!state) return;
        if (!webkit_web_view_get_is_web_process_responsive(view)) return reportHang(view, *state);
        state->hangReports->stop();
        state->hang.responsive();
        closeHangQuestion(*state);
    });
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    guardedCallback([&] {
        auto* view = WEBKIT_WEB_VIEW(data);
        PageLink* state = linkOf(view);
        JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
        if (!state || !value || !jsc_value_is_string(value)) return;
        const GCharPtr text(jsc_value_to_string(value));
        const auto host = state->host.lock();
        if (text && host && text.get() == host->typedWorkMessage) state->hang.typed();
    });
}

}  // namespace

void watchResponsiveness(WebKitWebView* view) {
    PageLink* state = linkOf(view);
    if (!state) return;
    state->hangReports = std::make_unique<LoopTimer>([view] {
        if (PageLink* live = linkOf(view)) reportHang(view, *live);
    });
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveness), nullptr);
    // A popup shares its opener's content manager, so its typing counts for both: at worst a page
    // is asked about rather than reloaded.
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const std::string name(kTypedWorkHandler);
    webkit_user_content_manager_register_script_message_handler(manager, name.c_str());
    g_signal_connect_object(manager, ("script-message-received::" + name).c_str(), G_CALLBACK(onScriptMessage), view,
                            GConnectFlags{});
}

void hangDocumentReplaced(PageLink& state) {
    state.hang.documentReplaced();
    if (state.hangQuestion) {
        state.hang.responsive();
        closeHangQuestion(state);
    }
}

// The engine's web process ended (crash, out of memory, killed): the page is loaded again, in a new
// process, unless that has happened too often of late; then the program's own page says so and
// lets the user try again.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    guardedCallback([&] {
        PageLink* state = linkOf(view);
        const char* uri = webkit_web_view_get_uri(view);
        const std::string address = uri ? uri : "";
        // A print dialog of the page that was has nothing left to print.
        cancelWaitingPrint(view);
        // A hang ends with its process (ended for it, or by itself).
        if (state) {
            state->hangReports->stop();
            state->hang.responsive();
            closeHangQuestion(*state);
        }
        const auto decision =
            state ? state->recoveries.processGone(RecoveryBudget::Clock::now()) : RecoveryBudget::Decision{};
        std::fprintf(stderr, "%s\n",
                     recoveryReport(state ? state->label : std::string("?"),
                                    std::string("web process ") + terminationReason(reason),
                                    decision.reload ? std::string(kReloadingReport) : errorPageReport())
                         .c_str());
        if (decision.reload) {
            if (state) state->recovering = true;
            webkit_web_view_reload(view);
            return;
        }
        const std::string page = recoveryFailedPage(
            tryAgainAddress(address, navigationRule(), state ? state->firstPage : std::string()), decision.errorPageReason);
        // Shown in the page's place, under its address, so that going back and forth stays as it was.
        webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
    });
}

}  // namespace wvs::gtk
