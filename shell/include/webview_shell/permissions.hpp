#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/glob.hpp"

namespace wvs {

// Scope values keep their keys in the order they were written.
using ScopeValue = nlohmann::ordered_json;

struct Permission {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> commandsAllow;
    std::vector<std::string> commandsDeny;
    std::optional<std::vector<ScopeValue>> scopeAllow;
    std::optional<std::vector<ScopeValue>> scopeDeny;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // references, in stored order
};

// The permissions and sets that exist for one plug-in key ("core:window", "opener", "core").
struct PermissionManifest {
    std::string key;
    std::optional<PermissionSet> defaultSet;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
    std::optional<nlohmann::json> globalScopeSchema;
};

// A grant made by the program: which windows, web views and origins get which permissions.
struct AccessProfile {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    std::vector<std::string> remoteUrls;
    std::vector<std::string> permissions;
};

struct LocalOrigin {
    friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};
struct RemoteOrigin {
    std::string urlPattern;
    friend bool operator==(const RemoteOrigin&, const RemoteOrigin&) = default;
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
    GrantOrigin origin{};
    std::vector<Glob> windows{};
    std::vector<Glob> webviews{};
    std::optional<std::uint64_t> scopeId{};
};

struct ResolvedScope {
    std::vector<ScopeValue> allow{};
    std::vector<ScopeValue> deny{};
};

// Hashes a command name for lookup by std::string_view, without building a std::string per call.
struct CommandNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using CommandGrants = std::unordered_map<std::string, std::vector<CommandGrant>, CommandNameHash, std::equal_to<>>;

// The resolved table that every bridge call is checked against. Commands are looked up by hash on
// every call; the table has no order of its own.
struct PermissionTable {
    CommandGrants allowed;
    CommandGrants denied;
    std::map<std::uint64_t, ResolvedScope> commandScopes;
    std::map<std::string, ResolvedScope, std::less<>> globalScopes;
    bool hasOwnCommandManifest = false;
};

}  // namespace wvs
