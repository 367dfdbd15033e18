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
    enum class Type {
        Location,
        Notifications,
        Media,
        // Denied without asking: what a browser grants only to sites a user trusts with the
        // machine itself, or which the program has no use for.
        ClipboardRead,        // reading the clipboard without the user's paste
        LocalFonts,           // the list of installed fonts (a fingerprint of the machine)
        MidiSystemExclusive,  // device firmware and settings over MIDI
        WindowManagement,     // the screens' layout, and windows placed on any of them
        FileReadWrite,        // writing back to a file or folder the user picked
        Sensors,              // motion and light sensors
        Autoplay,             // playing with sound before the user asked (without sound it plays)
        Other,                // anything the program does not know
    };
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

// Nothing: a request that is denied without asking (the kinds above, and what the program does
// not know).
std::optional<PermissionQuestion> permissionQuestion(const PermissionRequest& request);

// The prompt's words: titled kPermissionPromptTitle, "<origin> wants to <what>.", with its two
// answers (the decline first). Closing it is no answer: the request is denied, nothing is
// remembered, and the site is asked again next time.
inline constexpr std::string_view kPermissionPromptTitle = "Permission request";
inline constexpr std::string_view kDenyPermission = "Deny";
inline constexpr std::string_view kAllowPermission = "Allow";
std::string permissionPromptText(std::string_view origin, const PermissionQuestion& question);

// The site a question of the program's names (a permission prompt, the downloads question): the
// origin of the document that asks, as the engine reports that document, never the address a
// navigation is on its way to; "This page" for a document with none to name (data:, about:...).
std::string questionSite(std::string_view documentAddress);

// The prompts a window shows for its pages' requests: at most one per site and kind at a time. A
// request made while a prompt for the same question is open (the page and its frames asking at
// once, a page asking again) waits for that prompt's answer and gets it.
template <class Request>
class PermissionPrompts {
public:
    // True: a prompt for `question` is to be shown for the request; false: the request joins the
    // one already open.
    bool ask(const std::string& question, Request request) {
        auto& waiting = open_[question];
        waiting.push_back(std::move(request));
        return waiting.size() == 1;
    }
    // The prompt for `question` was answered or closed: the requests it answers, first one first.
    std::vector<Request> settled(const std::string& question) {
        auto found = open_.find(question);
        if (found == open_.end()) return {};
        std::vector<Request> requests = std::move(found->second);
        open_.erase(found);
        return requests;
    }
    // Every prompt's requests, as the window goes: they are answered as closed prompts are.
    std::vector<Request> settledAll() {
        std::vector<Request> requests;
        for (auto& [question, waiting] : open_)
            for (auto& request : waiting) requests.push_back(std::move(request));
        open_.clear();
        return requests;
    }
    bool empty() const { return open_.empty(); }

private:
    std::map<std::string, std::vector<Request>, std::less<>> open_;
};

// The file's name in the profile folder.
inline constexpr std::string_view kPermissionAnswersFile = "permissions.json";

// A file larger than this is not read (and kept aside as damaged): each site's answers take under a
// hundred bytes, so no one's answers come near it.
inline constexpr std::size_t kPermissionAnswersMaxBytes = 1 << 20;

// The n-th name (from 1) a damaged file is kept under, beside it: "permissions-damaged.json",
// "permissions-damaged-2.json" ...
std::string damagedPermissionAnswersFile(int n);

}  // namespace wvs
