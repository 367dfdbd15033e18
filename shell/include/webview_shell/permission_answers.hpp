#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// What a page may ask the user for that a browser remembers once answered.
enum class PermissionKind { Notifications, Camera, Microphone };

// The user's answers to pages' permission requests, per origin, kept in the profile folder so that
// the user is asked once. Only answers the user gave are recorded: a prompt closed without an
// answer leaves nothing behind. The file is JSON:
//   {"origins": {"https://app.example.com": {"notifications": "granted", "camera": "denied"}}}
// An empty file holds no answers. A file that is not JSON of this shape (a damaged byte, a write cut
// short) is damaged: it is kept aside, never rewritten, so that the answers in it can be recovered.
// Within the shape, what a later version may add (other kinds, other answers, other fields) is
// passed over.
class PermissionAnswers {
public:
    static std::expected<PermissionAnswers, std::string> parse(std::string_view json);
    std::string serialize() const;

    // The remembered answer for every kind asked: granted if all were granted, denied if any was
    // denied, nothing (ask the user) otherwise.
    std::optional<bool> lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const;
    void record(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted);

    // The origins with a remembered answer of this kind, in order.
    std::vector<std::string> origins(PermissionKind kind, bool granted) const;

private:
    std::map<std::string, std::map<PermissionKind, bool>, std::less<>> answers_;
};

// A page's request as the engine describes it.
struct PermissionRequest {
    enum class Type { Location, Notifications, Media, Other };
    Type type = Type::Other;
    // For media: the devices asked for. A screen (or window) is what getDisplayMedia asks to share.
    bool camera = false, microphone = false, screen = false;
};

// How the user is asked: "<origin> wants to <what>.", and which answers are remembered for the
// site (none: asked every time, as for location and screen sharing).
struct PermissionQuestion {
    std::string_view what;
    std::vector<PermissionKind> remembered;
};

// Nothing: a request the program does not know, which is denied without asking.
std::optional<PermissionQuestion> permissionQuestion(const PermissionRequest& request);

// The file's name in the profile folder.
inline constexpr std::string_view kPermissionAnswersFile = "permissions.json";

// A file larger than this is not read (and kept aside as damaged): each site's answers take under a
// hundred bytes, so no one's answers come near it.
inline constexpr std::size_t kPermissionAnswersMaxBytes = 1 << 20;

// The n-th name (from 1) a damaged file is kept under, beside it: "permissions-damaged.json",
// "permissions-damaged-2.json" ...
std::string damagedPermissionAnswersFile(int n);

}  // namespace wvs
