// A page's permission requests, as on every platform (webview_shell/permission_answers.hpp): the
// kinds the program does not ask about are denied, the others are asked in a prompt of the
// program's naming the site that asks (the requesting content's origin, which the engine gives),
// one per site and kind at a time, and the answers that are remembered are the program's to keep.
// The engine would keep every state set here in its profile for good ("The permission state set
// from the PermissionRequested event is saved in the profile by default; it persists across
// sessions", the IDL's SavesInProfile), so the program says it must not. A deferral holds the
// page's script while the prompt is open ("If a deferral is taken, the scripts are blocked until
// the deferral is completed").
#include "webview2_parts.hpp"

#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/url.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

PermissionRequest describe(COREWEBVIEW2_PERMISSION_KIND kind) {
    using Type = PermissionRequest::Type;
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return {Type::Location};
        case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return {Type::Notifications};
        // The engine asks for each device on its own.
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return {Type::Media, true, false, false};
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return {Type::Media, false, true, false};
        case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return {Type::ClipboardRead};
        case COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS: return {Type::LocalFonts};
        case COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES: return {Type::MidiSystemExclusive};
        case COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT: return {Type::WindowManagement};
        case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE: return {Type::FileReadWrite};
        case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS: return {Type::Sensors};
        case COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY: return {Type::Autoplay};
        default: return {Type::Other};
    }
}

// "scheme://host[:port]" of the requesting content, as the answers are kept.
std::string originOf(ICoreWebView2PermissionRequestedEventArgs& args) {
    LPWSTR uri = nullptr;
    args.get_Uri(&uri);
    CoTaskString owned(uri);
    return questionSite(uri ? narrow(uri) : std::string());
}

void answer(const PageLink::WaitingRequest& request, bool allowed) {
    request.args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
    if (request.deferral) request.deferral->Complete();
}

void showPrompt(const std::shared_ptr<PageLink>& link, const std::string& text, const std::string& origin,
                std::vector<PermissionKind> remembered) {
    Question question;
    question.title = std::string(kPermissionPromptTitle);
    question.heading = text;
    question.buttons = {std::string(kDenyPermission), std::string(kAllowPermission)};
    // Declining is the default, and what Escape and the close button do (as no answer).
    question.defaultButton = question.cancelButton = 0;
    if (auto state = link->owner.lock()) question.theme = state->theme;
    const WeakLink weak = link;
    link->promptWindows[text] = QuestionWindow::show(
        link->window, question, [weak, text, origin, remembered = std::move(remembered)](const QuestionAnswer& answered) {
            auto live = weak.lock();
            if (!live) return;
            const bool allowed = !answered.dismissed && answered.button == 1;
            // A prompt closed without an answer is asked again next time.
            if (!answered.dismissed && live->permissions && !remembered.empty())
                live->permissions->remember(origin, remembered, allowed);
            for (const auto& request : live->prompts.settled(text)) answer(request, allowed);
            live->promptWindows.erase(text);
        });
}

HRESULT onPermission(const WeakLink& weak, ICoreWebView2PermissionRequestedEventArgs* args) {
    auto link = weak.lock();
    if (!link || !args) return S_OK;
    // The program keeps the answers (on runtimes without this, the engine keeps them in its profile too).
    if (auto third = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::retain(args)
                         .as<ICoreWebView2PermissionRequestedEventArgs3>(IID_ICoreWebView2PermissionRequestedEventArgs3))
        third->put_SavesInProfile(FALSE);
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    if (kind == COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS) {
        automaticDownloads(link, args);
        return S_OK;
    }
    const auto question = permissionQuestion(describe(kind));
    if (!question) return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    const std::string origin = originOf(*args);
    const std::vector<PermissionKind>& remembered = question->remembered;
    if (link->permissions && !remembered.empty()) {
        if (const auto known = link->permissions->lookUp(origin, remembered))
            return args->put_State(*known ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
    }
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    const std::string text = permissionPromptText(origin, *question);
    if (!link->prompts.ask(text, {ComPtr<ICoreWebView2PermissionRequestedEventArgs>::retain(args), deferral})) return S_OK;
    // The prompt is a window of the program's, after the engine's handler.
    runLater([weak, text, origin, remembered] {
        if (auto live = weak.lock()) showPrompt(live, text, origin, remembered);
    });
    return S_OK;
}

}  // namespace

HRESULT applyPermissions(const WeakWindow& weak, const std::shared_ptr<PageLink>& link) {
    if (auto state = weak.lock()) link->permissions = state->permissions.get();
    const WeakLink weakLink = link;
    return link->handlers.listen(link->webView, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
                                 makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
                                     IID_ICoreWebView2PermissionRequestedEventHandler,
                                     [weakLink](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                         return guardedCallback([&] { return onPermission(weakLink, args); }, S_OK);
                                     }));
}

void dropPrompts(PageLink& link) {
    link.promptWindows.clear();
    for (const auto& request : link.prompts.settledAll()) answer(request, false);
    for (const auto& request : std::exchange(link.downloadsWaiting, {})) answer(request, false);
    link.downloadsQuestion.reset();
}

}  // namespace wvs::win32
