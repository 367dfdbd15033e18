// Recovery from the engine's failed processes, as its documentation asks: work is scheduled after
// the engine's handler returns; a renderer that stops responding gets time before its page is
// reloaded, once; the frames whose renderer exited are loaded again by the program; a browser that
// exited is replaced once it has fully exited (both of its reports, which come in either order);
// and every recovery counts, so that after three within a minute the program's error page shows.
// Each failure is reported on standard error with its reason and exit code.
#include "webview2_parts.hpp"

#include <cstdio>

#include "ui_queue.hpp"
#include "webview2_settings.hpp"
#include "webview_shell/frame_recovery.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

const char* reasonText(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED: return "unexpected";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE: return "unresponsive";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: return "terminated";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED: return "crashed";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED: return "launch failed";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY: return "out of memory";
        case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED: return "profile deleted";
        default: return "unknown";
    }
}

const char* processText(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return "browser process exited";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return "renderer process exited";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return "renderer process is not responding";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return "frame renderer process exited";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED: return "graphics process exited";
        default: return "helper process exited";
    }
}

FailureReport readReport(ICoreWebView2ProcessFailedEventArgs* args, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    FailureReport report{.kind = kind};
    auto second = ComPtr<ICoreWebView2ProcessFailedEventArgs>::retain(args)
                      .as<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2);
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    int exitCode = 0;
    if (second && SUCCEEDED(second->get_Reason(&reason))) report.reason = reasonText(reason);
    if (second && SUCCEEDED(second->get_ExitCode(&exitCode))) report.exitCode = std::to_string(exitCode);
    return report;
}

// recoveryReport, with the process, its reason and exit code.
void say(const std::string& label, const FailureReport& report, std::string_view done) {
    const std::string what = std::string(processText(report.kind)) + " (reason " + report.reason + ", exit code " +
                             report.exitCode + ")";
    std::fprintf(stderr, "%s\n", recoveryReport(label, what, done).c_str());
}

const std::string kReloading(kReloadingReport);

std::string exhausted() { return errorPageReport(); }

// The page the web view showed, for its error page's way back (tryAgainAddress).
std::string pageAddress(const PageLink& link, const std::shared_ptr<WindowWebView>& state) {
    LPWSTR current = nullptr;
    link.webView->get_Source(&current);
    CoTaskString owned(current);
    return tryAgainAddress(current ? narrow(current) : std::string(), navigationRule(),
                           initialAddress(state->window->address, kHostLocalOrigin));
}

// A recovery of the link's page: the action while its budget lasts, the error page after.
void recoverPage(const std::shared_ptr<WindowWebView>& state, const std::shared_ptr<PageLink>& link,
                 const FailureReport& report, const std::function<void(PageLink&)>& action) {
    const WeakLink weakLink = link;
    RecoveryBudget* budget = link->budget();
    const auto decision = budget ? budget->processGone(RecoveryBudget::Clock::now()) : RecoveryBudget::Decision{};
    if (!decision.reload) {
        say(link->label, report, exhausted());
        runLater([weakLink, address = pageAddress(*link, state), reason = decision.errorPageReason] {
            if (auto live = weakLink.lock()) showErrorPage(*live, address, reason);
        });
        return;
    }
    say(link->label, report, kReloading);
    runLater([weakLink, action] {
        if (auto live = weakLink.lock()) action(*live);
    });
}

// The user is asked about a hung page with typed work: Wait keeps it as it is, Reload recovers it
// as a reload at the engine's report would (counted against the page's recoveries).
void askAboutHang(const std::shared_ptr<PageLink>& link, Theme theme, const FailureReport& report) {
    Question question;
    question.title = std::string(kPageNotResponding);
    question.heading = std::string(kPageNotResponding);
    question.detail = std::string(kPageNotRespondingDetail);
    question.buttons = {std::string(kWaitForPage), std::string(kReloadPage)};
    question.defaultButton = question.cancelButton = 0;
    question.theme = theme;
    const WeakLink weak = link;
    link->hangQuestion = QuestionWindow::show(link->window, question, [weak, report](const QuestionAnswer& answer) {
        auto live = weak.lock();
        if (!live) return;
        live->hangQuestion.reset();
        const bool reload = !answer.dismissed && answer.button == 1;
        live->hang.answered(reload);
        auto state = live->owner.lock();
        if (!reload || !state) {
            std::fprintf(stderr, "web view %s: %s\n", live->label.c_str(), std::string(kWaitChosenReport).c_str());
            return;
        }
        recoverPage(state, live, report, [](PageLink& page) { page.webView->Reload(); });
    });
}

std::vector<FailedFrame> failedFrames(ICoreWebView2ProcessFailedEventArgs* args) {
    std::vector<FailedFrame> frames;
    auto second = ComPtr<ICoreWebView2ProcessFailedEventArgs>::retain(args)
                      .as<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2);
    ComPtr<ICoreWebView2FrameInfoCollection> collection;
    ComPtr<ICoreWebView2FrameInfoCollectionIterator> iterator;
    if (!second || FAILED(second->get_FrameInfosForFailedProcess(collection.put())) || !collection ||
        FAILED(collection->GetIterator(iterator.put())) || !iterator)
        return frames;
    BOOL hasCurrent = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrent(&hasCurrent)) && hasCurrent) {
        ComPtr<ICoreWebView2FrameInfo> info;
        if (SUCCEEDED(iterator->GetCurrent(info.put())) && info) {
            LPWSTR name = nullptr, source = nullptr;
            info->get_Name(&name);
            info->get_Source(&source);
            CoTaskString ownedName(name), ownedSource(source);
            frames.push_back({name ? narrow(name) : std::string(), source ? narrow(source) : std::string()});
        }
        BOOL more = FALSE;
        if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
    return frames;
}

void onFramesFailed(const std::shared_ptr<PageLink>& link, const FailureReport& report,
                    ICoreWebView2ProcessFailedEventArgs* args) {
    // The engine left its error page in the frames; the main frame loads their documents again.
    auto script = frameRecoveryScript(failedFrames(args), navigationRule());
    if (!script) {
        say(link->label, report, "; no frame of it can be loaded again");
        return;
    }
    if (RecoveryBudget* budget = link->budget(); budget && !budget->allow(RecoveryBudget::Clock::now())) {
        say(link->label, report, "; leaving the engine's error page in its frames: they failed " +
                                     std::to_string(RecoveryBudget::kFailuresShown) + " times within a minute");
        return;
    }
    say(link->label, report, "; loading its frames again");
    const WeakLink weakLink = link;
    runLater([weakLink, script = std::move(*script)] {
        if (auto live = weakLink.lock()) live->webView->ExecuteScript(widen(script).c_str(), nullptr);
    });
}

// Both reports of the browser's exit are in (ProcessFailed from the web view, when there is one,
// and the environment's BrowserProcessExited, when the runtime has it): the profile folder is free
// for the new environment.
void recoverWhenBrowserGone(const std::shared_ptr<WindowWebView>& state) {
    const bool reportsExit = static_cast<bool>(state->environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5));
    if (!(state->browserFailure || !state->page) || !(state->browserExited || !reportsExit)) return;
    const FailureReport said =
        state->browserFailure.value_or(FailureReport{.kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
    state->browserFailure.reset();
    state->browserExited = false;
    auto decision = state->budget.processGone(RecoveryBudget::Clock::now());
    if (decision.reload) {
        say(state->label, said, "; making a new web view");
    } else {
        say(state->label, said, exhausted());
        state->errorPageReason = std::move(decision.errorPageReason);
    }
    // The window's web view went with its browser process (its popups too): a new one from a new
    // environment on the same profile folder (showing the error page after three within a minute).
    const WeakWindow weak = state;
    runLater([weak] {
        if (auto live = weak.lock()) makeWebView(live);
    });
}

}  // namespace

HRESULT onProcessFailed(const WeakWindow& weak, const WeakLink& weakLink, ICoreWebView2ProcessFailedEventArgs* args,
                        std::optional<PopupId> popup) {
    auto state = weak.lock();
    auto link = weakLink.lock();
    if (!state || !link || !args) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const FailureReport report = readReport(args, kind);
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            recoverPage(state, link, report, [](PageLink& live) { live.webView->Reload(); });
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Reported again every few seconds while it lasts: only a hang that persists is acted on.
            switch (link->hang.reported(UnresponsiveRenderer::Clock::now())) {
                case UnresponsiveRenderer::Action::Reload:
                    recoverPage(state, link, report, [](PageLink& live) { live.webView->Reload(); });
                    break;
                case UnresponsiveRenderer::Action::Ask: {
                    say(link->label, report, std::string(kAskingReport));
                    const WeakLink later = link;
                    runLater([later, theme = state->theme, report] {
                        if (auto live = later.lock(); live && live->hang.asking()) askAboutHang(live, theme, report);
                    });
                    break;
                }
                case UnresponsiveRenderer::Action::Wait: say(link->label, report, ""); break;
            }
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
            onFramesFailed(link, report, args);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            if (popup) {
                // Its engine went with the browser; the window's own web view is made again.
                say(link->label, report, "; closing the popup");
                runLater([weak, popup] {
                    if (Popup* live = livePopup(weak, *popup)) closePopup(live);
                });
            } else if (link == state->page) {
                state->browserFailure = report;
                recoverWhenBrowserGone(state);
            }
            break;
        default:
            // Helper processes come back by themselves, as the engine's documentation says.
            say(link->label, report, "");
            break;
    }
    return S_OK;
}

HRESULT onBrowserProcessExited(const WeakWindow& weak, ICoreWebView2Environment* sender,
                               ICoreWebView2BrowserProcessExitedEventArgs* args) {
    auto state = weak.lock();
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
    // A normal exit (every web view closed) needs nothing; neither does an environment replaced.
    if (!state || !args || sender != state->environment.get() || FAILED(args->get_BrowserProcessExitKind(&kind)) ||
        kind != COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED)
        return S_OK;
    state->browserExited = true;
    recoverWhenBrowserGone(state);
    return S_OK;
}

void hangDocumentReplaced(PageLink& link) {
    link.hang.documentReplaced();
    if (link.hangQuestion) {
        link.hangQuestion.reset();
        link.hang.responsive();
    }
}

void showErrorPage(PageLink& link, const std::string& address, const std::string& reason) {
    link.documents.awaitErrorPage();
    link.webView->NavigateToString(widen(recoveryFailedPage(address, reason)).c_str());
}

}  // namespace wvs::win32
