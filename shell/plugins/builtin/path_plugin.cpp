/*
 * Answers path questions from the page by computing on the path text, so the paths need not exist;
 * only the current folder and the platform's folder locations are looked up. Commands on one path
 * share a helper that reads the path argument, and commands on several share one that reads the
 * paths list. Path answers are built from normalised text, without a trailing slash. The plug-in
 * keeps no state between calls.
 */
#include <algorithm>
#include <filesystem>

#include "builtin_plugins.hpp"
#include "webview_shell/app_definition.hpp"

namespace wvs::builtin {
namespace {

using R = TablePlugin::Result;
using nlohmann::json;
namespace fs = std::filesystem;

// Collapses dots and trailing slashes without touching the disk: /a/b/../c/ first becomes /a/c/
// and then /a/c. The size test in the loop keeps the root / from being emptied, and an empty path
// becomes a single dot.
std::string normalized(const fs::path& path) {
    if (path.empty()) return ".";
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "." : text;
}

// One element that is not text fails the whole list. An empty array is allowed: resolve then
// answers the current folder and join a single dot.
std::expected<std::vector<std::string>, std::string> pathList(CommandCall& call, const std::string& command) {
    auto value = argumentValue(call.arguments, command, "paths");
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array())
        return std::unexpected(invalidArgsMessage(command, "paths", invalidTypeDetail(**value, "a sequence")));
    std::vector<std::string> out;
    for (const json& item : **value) {
        if (!item.is_string())
            return std::unexpected(invalidArgsMessage(command, "paths", invalidTypeDetail(item, "a string")));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Reads the path argument and calls apply on it before returning, so a lambda that captures the
// caller's locals by reference is fine here. If the argument is bad, apply is not called.
template <typename Apply>
R onPath(CommandCall& call, const std::string& command, Apply apply) {
    auto path = stringArgument(call.arguments, command, "path");
    if (!path) return std::unexpected(path.error());
    return apply(fs::path(std::string(*path)));
}

std::expected<fs::path, std::string> directory(PluginContext& c, std::string_view name) {
    const KnownFolders known = c.platform.knownFolders();
    const std::string& id = c.app.config.identifier;
    const struct {
        std::string_view name;
        AppFolder folder;
    } appFolders[] = {{"appConfig", AppFolder::Config}, {"appData", AppFolder::Data},
                      {"appLocalData", AppFolder::LocalData}, {"appCache", AppFolder::Cache},
                      {"appLog", AppFolder::Log}};
    // The app folder names are tried first and resolved with the app's identifier; other names
    // fall through to the plain folders below.
    for (const auto& entry : appFolders)
        if (entry.name == name) return resolveAppFolder(known, id, entry.folder);

    std::optional<fs::path> base;
    // The names config and data give the same folder. A name outside these four is passed to the
    // platform, and an absent or empty result ends in the error below.
    if (name == "config") base = known.roamingData;
    else if (name == "data") base = known.roamingData;
    else if (name == "localData") base = known.localData;
    else if (name == "cache") base = known.cache;
    else base = c.platform.userFolder(name);
    if (!base || base->empty()) return std::unexpected("unknown path or folder not available: " + std::string(name));
    return *base;
}

}  // namespace

std::unique_ptr<Plugin> makePathPlugin() {
    return std::make_unique<TablePlugin>("path", std::map<std::string_view, TablePlugin::Handler>{
        {"resolve_directory", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto name = stringArgument(call.arguments, command, "directory");
             if (!name) return std::unexpected(name.error());
             auto base = directory(c, *name);
             if (!base) return std::unexpected(base.error());
             auto sub = optionalString(call, command, "path");
             if (!sub) return std::unexpected(sub.error());
             // A missing or null path asks for the folder itself.
             if (!*sub) return normalized(*base);
             const fs::path relative(**sub);
             // The folder may only be extended, never left.
             if (relative.is_absolute()) return std::unexpected("the path must be relative to the folder");
             // Normalising first makes the comparison see through dots: with base /home/u/docs,
             // a/../b gives /home/u/docs/b and passes, while ../x gives /home/u/x and is refused.
             const fs::path joined = (*base / relative).lexically_normal();
             // Compares whole components, not characters, so ../docs2 does not count as inside
             // docs. The base is compared as it was given, so it has to be in normal form already.
             auto [end, _] = std::mismatch(base->begin(), base->end(), joined.begin(), joined.end());
             if (end != base->end()) return std::unexpected("the path leaves the folder");
             // Drops the slash that the earlier normalising can leave: a path of a/ answers docs/a
             // and a lone dot answers docs.
             return normalized(joined);
         }},
        {"resolve", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             auto paths = pathList(call, command);
             if (!paths) return std::unexpected(paths.error());
             std::error_code ec;
             // This overload reports failure through ec instead of throwing, and result is then
             // empty. The list /x, y still resolves to /x/y in that case.
             fs::path result = fs::current_path(ec);
             for (const std::string& p : *paths) result /= fs::path(p);  // an absolute part starts over
             // The current folder counts only until an absolute part replaces it.
             if (ec && std::ranges::none_of(*paths, [](const std::string& p) { return fs::path(p).is_absolute(); }))
                 return std::unexpected("the current folder cannot be read: " + ec.message());
             return normalized(result);
         }},
        {"normalize", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             return onPath(call, command, [](const fs::path& p) -> R { return normalized(p); });
         }},
        {"join", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             auto paths = pathList(call, command);
             if (!paths) return std::unexpected(paths.error());
             fs::path result;
             for (const std::string& p : *paths) {
                 if (p.empty()) continue;
                 // The first non-empty part keeps its root, while later ones lose theirs, so /a
                 // and /b join to /a/b. Appending /b directly would replace /a, as it does in
                 // resolve.
                 result = result.empty() ? fs::path(p) : result / fs::path(p).relative_path();
             }
             return normalized(result);
         }},
        {"dirname", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             return onPath(call, command, [](const fs::path& p) -> R {
                 // Normalising first removes a trailing slash, so /a/b/ gives /a and not /a/b. A
                 // bare file name has an empty parent and is refused, while the root is its own
                 // parent.
                 const fs::path parent = fs::path(normalized(p)).parent_path();
                 if (parent.empty()) return std::unexpected("the path has no parent folder");
                 return parent.string();
             });
         }},
        {"extname", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             return onPath(call, command, [](const fs::path& p) -> R {
                 // Only the last extension counts, so a.tar.gz gives gz. A name such as .profile
                 // has none, and a. yields a lone dot; the size test refuses both.
                 const std::string ext = p.filename().extension().string();
                 if (ext.size() < 2) return std::unexpected("the path has no extension");
                 return ext.substr(1);
             });
         }},
        {"basename", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             return onPath(call, command, [&](const fs::path& p) -> R {
                 std::string name = fs::path(normalized(p)).filename().string();
                 if (name.empty() || name == "." || name == "..") return std::unexpected("the path has no file name");
                 auto ext = optionalString(call, command, "ext");
                 if (!ext) return std::unexpected(ext.error());
                 // The suffix is compared literally, dot included: a.txt with .txt gives a, but
                 // with txt it gives a. with the dot left. The name has to be longer than the
                 // suffix, so .txt with .txt stays whole instead of becoming empty.
                 if (*ext && name.size() > (*ext)->size() && name.ends_with(**ext)) name.resize(name.size() - (*ext)->size());
                 return name;
             });
         }},
        {"is_absolute", [](CommandCall& call, PluginContext&, const std::string& command) -> R {
             return onPath(call, command, [](const fs::path& p) -> R { return p.is_absolute(); });
         }},
    });
}

}  // namespace wvs::builtin
