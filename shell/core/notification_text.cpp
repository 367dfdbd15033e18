#include "webview_shell/notification_text.hpp"

#include "webview_shell/text.hpp"

namespace wvs {

NotificationText notificationText(std::string_view title, std::string_view body, bool bodyMarkup) {
    // The summary is plain text for every service; only the body may be read as markup.
    const std::string_view cutBody = utf8Prefix(body, kNotificationBodyBytes);
    return NotificationText{
        .summary = std::string(utf8Prefix(title, kNotificationTitleBytes)),
        .body = bodyMarkup ? escapeMarkup(cutBody) : std::string(cutBody),
    };
}

}  // namespace wvs
