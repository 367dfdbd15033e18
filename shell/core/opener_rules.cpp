#include "webview_shell/opener_rules.hpp"

#include <algorithm>

#include "webview_shell/glob.hpp"

namespace wvs {
namespace {

std::string refusal(std::string_view key, std::string_view target, const std::optional<std::string>& with) {
    std::string text = "Not allowed to open " + std::string(key) + " " + std::string(target);
    if (with) text += " with " + *with;
    return text;
}

bool entryMatches(const ScopeValue& entry, std::string_view key, std::string_view target,
                  const std::optional<std::string>& with) {
    if (!entry.is_object()) return false;
    auto pattern = entry.find(key);
    if (pattern == entry.end() || !pattern->is_string()) return false;
    auto glob = Glob::parse(pattern->get_ref<const std::string&>());
    if (!glob || !glob->matches(target)) return false;

    auto app = entry.find("app");
    if (app == entry.end() || app->is_null() || (app->is_boolean() && !app->get<bool>())) return !with;
    if (!with) return true;
    if (app->is_boolean()) return true;
    return app->is_string() && app->get_ref<const std::string&>() == *with;
}

std::expected<void, std::string> check(std::span<const ScopeValue* const> allow, std::span<const ScopeValue* const> deny,
                                       std::string_view key, std::string_view target,
                                       const std::optional<std::string>& with) {
    bool allowed = false;
    bool denied = false;
    for (const ScopeValue* entry : deny) denied = denied || entryMatches(*entry, key, target, with);
    if (!denied)
        for (const ScopeValue* entry : allow) allowed = allowed || entryMatches(*entry, key, target, with);
    if (allowed) return {};
    return std::unexpected(refusal(key, target, with));
}

// What a registered handler's command line may be built from: the handler is typically started as
// `handler "%1"`, so a quotation mark, a space or a line break in the address could add arguments of
// the page's choosing. A well-formed address carries such bytes percent-encoded; refuse the rest.
bool safeToHandOver(std::string_view address) {
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '"';
    });
}

// A path the file manager can be handed: absolute, and on Windows on a drive. A relative path would
// depend on the program's current folder; a network (\\server\share) or device (\\?\, \\.\) path
// would have the file manager contact that server or open that device. POSIX paths have no root name.
bool isFullLocalPath(const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    const auto root = path.root_name().native();
    if (root.empty()) return true;
    const auto drive = root.front() | 0x20;
    return root.size() == 2 && root[1] == ':' && drive >= 'a' && drive <= 'z';
}

}  // namespace

std::expected<void, std::string> checkOpenUrl(std::span<const ScopeValue* const> allow,
                                              std::span<const ScopeValue* const> deny, std::string_view address,
                                              const std::optional<std::string>& with) {
    if (auto allowed = check(allow, deny, "url", address, with); !allowed) return allowed;
    if (!safeToHandOver(address))
        return std::unexpected(refusal("url", address, with) +
                               ": spaces, quotation marks and control characters must be percent-encoded");
    return {};
}

std::expected<void, std::string> checkOpenPath(std::span<const ScopeValue* const> allow,
                                               std::span<const ScopeValue* const> deny, std::string_view path,
                                               const std::optional<std::string>& with) {
    return check(allow, deny, "path", path, with);
}

std::expected<RevealGroups, std::string> groupByParent(std::span<const std::string> paths) {
    RevealGroups groups;
    for (const std::string& text : paths) {
        std::filesystem::path path(text);
        if (!text.empty() && !isFullLocalPath(path)) return std::unexpected("Path is not a full local path: " + text);
        path = path.lexically_normal();
        if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "dir/"
        const std::filesystem::path parent = path.parent_path();
        if (text.empty() || !path.has_relative_path() || parent == path)
            return std::unexpected("Path doesn't have a parent: " + text);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == parent; });
        if (group == groups.end()) groups.emplace_back(parent, std::vector<std::filesystem::path>{path});
        else group->second.push_back(path);
    }
    return groups;
}

}  // namespace wvs
