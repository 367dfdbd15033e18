#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace wvs {

// What a page's notification puts on the desktop. A page chooses the title and body, so both are
// bounded (the desktop shows a few lines, and the bus drops a connection whose message passes its
// limit) and the body is escaped where the notification service reads markup in it, so that a
// page's text shows as written and can bring no link or image of its own.
inline constexpr std::size_t kNotificationTitleBytes = 1024;
inline constexpr std::size_t kNotificationBodyBytes = 4096;
// Notifications of the program on the desktop at once; showing one more takes the oldest down.
inline constexpr std::size_t kNotificationsOpen = 20;

// Where the program shows a notification in a window of its own (no desktop service decides for
// it), it stays this long unless the user opens or closes it first, as a desktop's notifications do.
inline constexpr std::chrono::milliseconds kNotificationOnScreen{10000};

struct NotificationText {
    std::string summary;
    std::string body;
};

// `bodyMarkup`: the service advertises the "body-markup" capability. Texts are cut at a character
// boundary before they are escaped.
NotificationText notificationText(std::string_view title, std::string_view body, bool bodyMarkup);

}  // namespace wvs
