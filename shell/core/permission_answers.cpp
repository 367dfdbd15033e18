/*
 * Keeps the user's answers to permission requests by origin and kind, and words the questions.
 * parse() and serialize() carry the answers to and from JSON text. For a request,
 * permissionQuestion() gives the wording and the kinds it covers; lookUp() searches for an earlier
 * answer to those kinds, and record() stores a new one. A question without kinds is never
 * remembered.
 */
#include "webview_shell/permission_answers.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "webview_shell/json_describe.hpp"
#include "webview_shell/url.hpp"

namespace wvs {
namespace {

// Both parse() and serialize() go by this table, so a kind without a row here is neither read nor
// written.
constexpr std::array<std::pair<PermissionKind, std::string_view>, 3> kKindNames{{
    {PermissionKind::Notifications, "notifications"},
    {PermissionKind::Camera, "camera"},
    {PermissionKind::Microphone, "microphone"},
}};

}  // namespace

// Strict about the document but lenient about its entries: bad JSON or a missing "origins" object
// is an error, while an unknown kind or an odd value is passed over.
std::expected<PermissionAnswers, std::string> PermissionAnswers::parse(std::string_view json) {
    PermissionAnswers answers;
    if (json.size() > kPermissionAnswersMaxBytes)
        return std::unexpected("larger than " + std::to_string(kPermissionAnswersMaxBytes) + " bytes");
    // An empty or blank text is a valid start with no answers.
    if (json.find_first_not_of(" \t\r\n") == std::string_view::npos) return answers;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& error) {
        return std::unexpected("not JSON at byte " + std::to_string(error.byte));
    }
    const auto origins = document.is_object() ? document.find("origins") : document.end();
    if (!document.is_object() || origins == document.end() || !origins->is_object())
        return std::unexpected(std::string("no \"origins\" object"));
    for (const auto& [origin, kinds] : origins->items()) {
        if (origin.empty() || !kinds.is_object()) continue;
        for (const auto& [kind, name] : kKindNames) {
            const auto answer = kinds.find(name);
            if (answer == kinds.end() || !answer->is_string()) continue;
            const std::string& text = answer->get_ref<const std::string&>();
            // Any other text leaves no answer, so the kind counts as not yet asked about.
            if (text == "granted" || text == "denied") answers.answers_[origin][kind] = text == "granted";
        }
    }
    std::erase_if(answers.answers_, [](const auto& entry) { return entry.second.empty(); });
    return answers;
}

// The suffix goes before the extension: for a file called x.json, n = 1 gives x-damaged.json and n
// = 2 gives x-damaged-2.json. The file name must contain a dot.
std::string damagedPermissionAnswersFile(int n) {
    const std::string_view file = kPermissionAnswersFile;
    const std::size_t dot = file.rfind('.');
    std::string name(file.substr(0, dot));
    name += "-damaged";
    if (n > 1) name += "-" + std::to_string(n);
    return name.append(file.substr(dot));
}

std::string PermissionAnswers::serialize() const {
    nlohmann::json origins = nlohmann::json::object();
    for (const auto& [origin, kinds] : answers_) {
        nlohmann::json entry = nlohmann::json::object();
        for (const auto& [kind, name] : kKindNames)
            if (const auto answer = kinds.find(kind); answer != kinds.end())
                entry[std::string(name)] = answer->second ? "granted" : "denied";
        origins[origin] = std::move(entry);
    }
    return jsonText(nlohmann::json{{"origins", std::move(origins)}}) + "\n";
}

// Returns true if every kind was granted, false if one was denied, and nothing if the user has to
// be asked. With the camera granted and the microphone unanswered the result is nothing; with the
// microphone denied it is false.
std::optional<bool> PermissionAnswers::lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const {
    const auto entry = answers_.find(origin);
    if (entry == answers_.end() || kinds.empty()) return std::nullopt;
    bool allGranted = true;
    for (PermissionKind kind : kinds) {
        const auto answer = entry->second.find(kind);
        // The loop goes on after a missing answer, because a later kind may be denied and that
        // settles the request.
        if (answer == entry->second.end()) allGranted = false;
        else if (!answer->second) return false;
    }
    if (allGranted) return true;
    return std::nullopt;
}

void PermissionAnswers::record(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted) {
    // Returning before answers_ is touched keeps origins without any answer out of the map.
    if (origin.empty() || kinds.empty()) return;
    auto& entry = answers_[std::string(origin)];
    for (PermissionKind kind : kinds) entry[kind] = granted;
}

std::vector<std::string> PermissionAnswers::origins(PermissionKind kind, bool granted) const {
    std::vector<std::string> out;
    for (const auto& [origin, kinds] : answers_)
        if (const auto answer = kinds.find(kind); answer != kinds.end() && answer->second == granted) out.push_back(origin);
    return out;
}

std::optional<PermissionQuestion> permissionQuestion(const PermissionRequest& request) {
    using Type = PermissionRequest::Type;
    switch (request.type) {
        // The empty list of kinds means the answer is not stored, so location is asked about each
        // time.
        case Type::Location: return PermissionQuestion{"know your location", {}};
        case Type::Notifications: return PermissionQuestion{"show notifications", {PermissionKind::Notifications}};
        case Type::Media:
            // Screen sharing (with the sound it plays, if asked) is asked as such, every time: an
            // answer about the camera says nothing about the screen.
            if (request.screen) return PermissionQuestion{"share your screen", {}};
            // The pair is tested before the single devices; otherwise a request for both would ask
            // about the camera alone.
            if (request.camera && request.microphone)
                return PermissionQuestion{"use your camera and microphone", {PermissionKind::Camera, PermissionKind::Microphone}};
            if (request.camera) return PermissionQuestion{"use your camera", {PermissionKind::Camera}};
            if (request.microphone) return PermissionQuestion{"use your microphone", {PermissionKind::Microphone}};
            return std::nullopt;
        // These types have no question. Naming each one instead of using a default lets the
        // compiler warn about a newly added type.
        case Type::ClipboardRead:
        case Type::LocalFonts:
        case Type::MidiSystemExclusive:
        case Type::WindowManagement:
        case Type::FileReadWrite:
        case Type::Sensors:
        case Type::Autoplay:
        case Type::Other: return std::nullopt;
    }
    return std::nullopt;
}

std::string questionSite(std::string_view documentAddress) {
    return documentOrigin(documentAddress).value_or("This page");
}

std::string permissionPromptText(std::string_view origin, const PermissionQuestion& question) {
    return std::string(origin) + " wants to " + std::string(question.what) + ".";
}

}  // namespace wvs
