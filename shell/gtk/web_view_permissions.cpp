#include "web_view_parts.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "permission_memory.hpp"
#include "question.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// At most one prompt per window, site and kind: a request while one is open waits for its answer.
// The prompt holds the requests until the user answers; one closed unanswered (or gone with its
// window) denies and is remembered as no answer.
void askUser(WebKitWebView* view, PageLink& state, WebKitPermissionRequest* request, const std::string& question,
             std::function<void(bool)> remember) {
    if (!state.prompts.ask(question, GObjectPtr<WebKitPermissionRequest>::retain(request))) return;
    ask(windowOf(view),
        Question{.title = std::string(kPermissionPromptTitle),
                 .text = question,
                 .decline = "_" + std::string(kDenyPermission),
                 .accept = "_" + std::string(kAllowPermission)},
        [view = GObjectPtr<WebKitWebView>::retain(view), question, remember = std::move(remember)](Answer answer) {
            PageLink* state = linkOf(view.get());
            if (!state) return;
            if (answer != Answer::Dismissed && remember) remember(answer == Answer::Accepted);
            for (const auto& request : state->prompts.settled(question)) {
                if (answer == Answer::Accepted) webkit_permission_request_allow(request.get());
                else webkit_permission_request_deny(request.get());
            }
        });
}

PermissionRequest describe(WebKitPermissionRequest* request) {
    using Type = PermissionRequest::Type;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Type::Location};
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Type::Notifications};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        return {Type::Media, webkit_user_media_permission_is_for_video_device(media) != FALSE,
                webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                webkit_user_media_permission_is_for_display_device(media) != FALSE};
    }
    return {Type::Other};
}

}  // namespace

// Notifications, location, camera, microphone and screen sharing are denied unless the user
// agrees; anything else a page asks for is denied. The answers that browsers remember
// (notifications, camera, microphone) are kept per origin: a page that has had its answer is not
// asked again. The origin is the asking document's.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            const auto question = permissionQuestion(describe(request));
            if (!question) {
                webkit_permission_request_deny(request);
                return TRUE;
            }
            PageLink* state = linkOf(view);
            if (!state) return FALSE;
            const std::optional<std::string>& origin = state->documentOrigin;
            const auto host = state->host.lock();
            PermissionMemory* memory = host ? host->permissions : nullptr;
            const std::vector<PermissionKind>& kinds = question->remembered;
            if (memory && origin && !kinds.empty()) {
                if (const auto known = memory->lookUp(*origin, kinds)) {
                    if (*known) webkit_permission_request_allow(request);
                    else webkit_permission_request_deny(request);
                    return TRUE;
                }
            }
            std::function<void(bool)> remember;
            if (memory && origin && !kinds.empty())
                remember = [host = state->host, origin = *origin, kinds](bool granted) {
                    if (const auto live = host.lock(); live && live->permissions) live->permissions->remember(origin, kinds, granted);
                };
            askUser(view, *state, request, permissionPromptText(questionSite(origin.value_or("")), *question), std::move(remember));
            return TRUE;
        },
        gboolean{FALSE});  // unhandled: the engine denies
}

}  // namespace wvs::gtk
