#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// What a page may ask the user for that a browser remembers once answered.
enum class PermissionKind { notifications, camera, microphone };

// The user's answers to pages' permission requests, per origin, kept in the profile folder so that
// the user is asked once. Only answers the user gave are recorded: a prompt closed without an
// answer leaves nothing behind. The file is JSON:
//   {"origins": {"https://app.example.com": {"notifications": "granted", "camera": "denied"}}}
// Reading is lenient: a file that is missing, damaged or written by a later version yields what it
// holds of this shape and nothing else, and the next answer writes it afresh.
class PermissionAnswers {
public:
    static PermissionAnswers parse(std::string_view json);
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
    enum class Type { location, notifications, media, other };
    Type type = Type::other;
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

}  // namespace wvs
