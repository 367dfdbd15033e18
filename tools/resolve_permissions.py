#!/usr/bin/env python3
"""Resolves the permission manifests and access profiles into the compiled-in permission table.

usage: resolve_permissions.py --output FILE.cpp --manifest M.json... --profile P.json...

A manifest file describes one plug-in key:
  key          "core:window", "opener", "core"
  commands     bare command names; each gets "allow-<name>" and "deny-<name>", underscores as hyphens
  permissions  further permissions: identifier, optional description, version, platforms,
               commands {allow, deny} and scope {allow, deny}
  default      optional default set: description and member references in stored order
  sets         optional further sets by identifier, same shape as default
  globalScopeSchema  optional JSON value

A profile grants permissions to windows / web views (glob patterns) for local pages and remote
address patterns. References are bare inside a manifest and "<manifest key>:<identifier>" outside.

The output constructs the manifests, the profiles and the resolved table; nothing is resolved at
run time. Any inconsistency in the data fails the build with a message naming the file.
"""
import argparse
import json
import sys

PLUGIN_PREFIX = "core:"


class DataError(Exception):
    pass


def permission_name(prefix, command):
    return prefix + command.replace("_", "-")


def load_manifest(path):
    with open(path, encoding="utf-8") as f:
        raw = json.load(f, object_pairs_hook=dict)
    key = raw.get("key")
    if not isinstance(key, str) or not key:
        raise DataError(f"{path}: missing key")
    permissions = {}

    def add(permission):
        ident = permission["identifier"]
        if ident in permissions:
            raise DataError(f"{path}: permission {ident} defined twice")
        permissions[ident] = permission

    commands = raw.get("commands", [])
    if len(set(commands)) != len(commands):
        raise DataError(f"{path}: a command is listed twice")
    for command in commands:
        if not command or "|" in command or ":" in command:
            raise DataError(f"{path}: bad command name {command!r}")
        add({"identifier": permission_name("allow-", command), "allow": [command], "deny": []})
        add({"identifier": permission_name("deny-", command), "allow": [], "deny": [command]})
    for extra in raw.get("permissions", []):
        cmds = extra.get("commands", {})
        scope = extra.get("scope")
        permission = {
            "identifier": extra["identifier"],
            "description": extra.get("description"),
            "version": extra.get("version"),
            "platforms": extra.get("platforms"),
            "allow": cmds.get("allow", []),
            "deny": cmds.get("deny", []),
            "scopeAllow": None if scope is None else scope.get("allow"),
            "scopeDeny": None if scope is None else scope.get("deny"),
        }
        for command in permission["allow"] + permission["deny"]:
            if command not in commands:
                raise DataError(f"{path}: {permission['identifier']} names unknown command {command}")
        add(permission)

    def load_set(ident, body):
        return {"identifier": ident, "description": body.get("description", ""), "members": list(body["permissions"])}

    default = raw.get("default")
    return {
        "path": path,
        "key": key,
        "commands": commands,
        "permissions": dict(sorted(permissions.items(), key=lambda kv: kv[0].encode())),
        "default": None if default is None else load_set("default", default),
        "sets": {ident: load_set(ident, body) for ident, body in sorted(raw.get("sets", {}).items())},
        "globalScopeSchema": raw.get("globalScopeSchema"),
    }


def plugin_of(key):
    """The bridge plug-in name of a manifest key: "core:window" -> "window", "opener" -> "opener"."""
    return key[len(PLUGIN_PREFIX):] if key.startswith(PLUGIN_PREFIX) else key


def split_reference(reference, manifests):
    """'core:path:default' -> ('core:path', 'default'); the key is everything before the last colon."""
    key, sep, ident = reference.rpartition(":")
    if not sep or key not in manifests:
        raise DataError(f"reference {reference!r} names no manifest")
    return key, ident


def expand(reference, home, manifests, out, seen, trail):
    """Appends (manifest key, permission) for every permission a reference stands for, in order."""
    if ":" in reference:
        key, ident = split_reference(reference, manifests)
    else:
        if home is None:
            raise DataError(f"bare reference {reference!r} outside a manifest")
        key, ident = home, reference
    manifest = manifests[key]
    full = f"{key}:{ident}"
    if full in trail:
        raise DataError(f"reference cycle through {full}")
    permission_set = manifest["default"] if ident == "default" else manifest["sets"].get(ident)
    if permission_set is not None:
        for member in permission_set["members"]:
            expand(member, key, manifests, out, seen, trail + [full])
        return
    permission = manifest["permissions"].get(ident)
    if permission is None:
        raise DataError(f"{manifest['path']}: no permission or set {ident!r} (referenced as {reference!r})")
    if full not in seen:
        seen.add(full)
        out.append((key, permission))


def resolve(manifests, profiles):
    allowed, denied = {}, {}
    command_scopes = {}
    global_scopes = {}
    grant_kinds = []

    for profile in profiles:
        origins = ([{"local": True}] if profile.get("local", False) else []) + [
            {"local": False, "url": url} for url in profile.get("remote", [])]
        if not origins:
            raise DataError(f"{profile['path']}: the profile covers no origin")
        resolved = []
        seen = set()
        for reference in profile["permissions"]:
            expand(reference, None, manifests, resolved, seen, [])

        for key, permission in resolved:
            plugin = plugin_of(key)
            has_commands = permission["allow"] or permission["deny"]
            has_scope = permission.get("scopeAllow") is not None or permission.get("scopeDeny") is not None
            scope_id = None
            if has_scope and has_commands:
                scope_id = len(command_scopes) + 1
                command_scopes[scope_id] = (permission.get("scopeAllow") or [], permission.get("scopeDeny") or [])
            elif has_scope:
                allow, deny = global_scopes.setdefault(plugin, ([], []))
                allow.extend(permission.get("scopeAllow") or [])
                deny.extend(permission.get("scopeDeny") or [])
            for origin in origins:
                grant = {
                    "origin": origin,
                    "windows": list(profile.get("windows", [])),
                    "webviews": list(profile.get("webviews", [])),
                    "scope": scope_id,
                }
                if grant not in grant_kinds:
                    grant_kinds.append(grant)
                kind = grant_kinds.index(grant)
                for target, names in ((allowed, permission["allow"]), (denied, permission["deny"])):
                    for command in names:
                        target.setdefault(f"plugin:{plugin}|{command}", []).append(kind)

    def ordered(table):
        return sorted(table.items(), key=lambda kv: kv[0].encode())

    return {
        "allowed": ordered(allowed),
        "denied": ordered(denied),
        "commandScopes": sorted(command_scopes.items()),
        "globalScopes": sorted(global_scopes.items(), key=lambda kv: kv[0].encode()),
        "grantKinds": grant_kinds,
    }


# ---- C++ output -------------------------------------------------------------------------------

def cpp_string(text):
    out = '"'
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out += "\\" + ch
        elif 0x20 <= byte < 0x7F:
            out += ch
        else:
            out += f'\\{byte:03o}'
    return out + '"'


def cpp_strings(items):
    return "{" + ", ".join(cpp_string(i) for i in items) + "}"


def cpp_json(value):
    """A JSON value as a C++ literal for scopeValues() / jsonValue(); key order is kept."""
    return cpp_string(json.dumps(value, ensure_ascii=False, separators=(",", ":")))


def cpp_optional_string(value):
    return "std::nullopt" if value is None else f"std::string({cpp_string(value)})"


def emit(manifests, profiles, table):
    lines = []
    put = lines.append
    put("// Generated by tools/resolve_permissions.py from definition/permissions; do not edit.")
    put('#include "norvalis/permission_data.hpp"')
    put("")
    put("namespace norvalis {")
    put("namespace {")
    put("")
    put("using Names = std::vector<std::string>;")
    put("")
    put("wvs::Permission permission(std::string identifier, Names allow, Names deny) {")
    put("    wvs::Permission p;")
    put("    p.identifier = std::move(identifier);")
    put("    p.commandsAllow = std::move(allow);")
    put("    p.commandsDeny = std::move(deny);")
    put("    return p;")
    put("}")
    put("")
    put("std::vector<wvs::ScopeValue> scopeValues(std::string_view json) {")
    put("    auto list = wvs::ScopeValue::parse(json);")
    put("    return {list.begin(), list.end()};")
    put("}")
    put("")
    put("std::vector<wvs::Glob> labelPatterns(std::initializer_list<std::string_view> patterns) {")
    put("    std::vector<wvs::Glob> out;")
    put("    for (auto pattern : patterns) out.push_back(labelPattern(pattern));")
    put("    return out;")
    put("}")
    put("")
    put("}  // namespace")
    put("")

    put("std::map<std::string, wvs::PermissionManifest> permissionManifests() {")
    put("    std::map<std::string, wvs::PermissionManifest> manifests;")
    for key in sorted(manifests, key=str.encode):
        m = manifests[key]
        put("    {")
        put(f"        wvs::PermissionManifest& m = manifests[{cpp_string(key)}];")
        put(f"        m.key = {cpp_string(key)};")
        for ident, p in m["permissions"].items():
            make = f"permission({cpp_string(ident)}, {cpp_strings(p['allow'])}, {cpp_strings(p['deny'])})"
            extras = []
            if p.get("version") is not None:
                extras.append(f"p.version = {int(p['version'])}u;")
            if p.get("description") is not None:
                extras.append(f"p.description = {cpp_optional_string(p['description'])};")
            if p.get("scopeAllow") is not None:
                extras.append(f"p.scopeAllow = scopeValues({cpp_json(p['scopeAllow'])});")
            if p.get("scopeDeny") is not None:
                extras.append(f"p.scopeDeny = scopeValues({cpp_json(p['scopeDeny'])});")
            if p.get("platforms") is not None:
                extras.append(f"p.platforms = Names{cpp_strings(p['platforms'])};")
            if not extras:
                put(f"        m.permissions.emplace({cpp_string(ident)}, {make});")
                continue
            put("        {")
            put(f"            auto& p = m.permissions[{cpp_string(ident)}] = {make};")
            for extra in extras:
                put("            " + extra)
            put("        }")
        if m["default"] is not None:
            d = m["default"]
            put(f"        m.defaultSet = wvs::PermissionSet{{.identifier = {cpp_string(d['identifier'])}, "
                f".description = {cpp_string(d['description'])}, .permissions = {cpp_strings(d['members'])}}};")
        for ident, s in m["sets"].items():
            put(f"        m.sets[{cpp_string(ident)}] = wvs::PermissionSet{{.identifier = {cpp_string(ident)}, "
                f".description = {cpp_string(s['description'])}, .permissions = {cpp_strings(s['members'])}}};")
        if m["globalScopeSchema"] is not None:
            put(f"        m.globalScopeSchema = nlohmann::json::parse({cpp_json(m['globalScopeSchema'])});")
        put("    }")
    put("    return manifests;")
    put("}")
    put("")

    put("std::vector<wvs::AccessProfile> accessProfiles() {")
    put("    std::vector<wvs::AccessProfile> profiles;")
    for p in profiles:
        put("    profiles.push_back(wvs::AccessProfile{")
        put(f"        .identifier = {cpp_string(p['identifier'])},")
        put(f"        .description = {cpp_string(p.get('description', ''))},")
        put(f"        .windows = {cpp_strings(p.get('windows', []))},")
        put(f"        .webviews = {cpp_strings(p.get('webviews', []))},")
        put(f"        .local = {'true' if p.get('local', False) else 'false'},")
        put(f"        .remoteUrls = {cpp_strings(p.get('remote', []))},")
        put(f"        .permissions = {cpp_strings(p['permissions'])},")
        put("    });")
    put("    return profiles;")
    put("}")
    put("")

    put("wvs::PermissionTable permissionTable() {")
    put("    // Every label pattern is parsed once here; a bad one ends start-up.")
    put("    const std::vector<wvs::CommandGrant> kinds = {")
    for g in table["grantKinds"]:
        origin = ("wvs::LocalOrigin{}" if g["origin"]["local"]
                  else f"wvs::RemoteOrigin{{{cpp_string(g['origin']['url'])}}}")
        scope = "std::nullopt" if g["scope"] is None else f"std::uint64_t{{{g['scope']}}}"
        put(f"        wvs::CommandGrant{{.origin = {origin}, .windows = labelPatterns({cpp_strings(g['windows'])}), "
            f".webviews = labelPatterns({cpp_strings(g['webviews'])}), .scopeId = {scope}}},")
    put("    };")
    put("    wvs::PermissionTable table;")
    for name, field in (("allowed", "allowed"), ("denied", "denied")):
        for command, kinds in table[name]:
            put(f"    table.{field}[{cpp_string(command)}] = {{"
                + ", ".join(f"kinds[{k}]" for k in kinds) + "};")
    for scope_id, (allow, deny) in table["commandScopes"]:
        put(f"    table.commandScopes[{scope_id}] = wvs::ResolvedScope{{scopeValues({cpp_json(allow)}), "
            f"scopeValues({cpp_json(deny)})}};")
    for plugin, (allow, deny) in table["globalScopes"]:
        put(f"    table.globalScopes[{cpp_string(plugin)}] = wvs::ResolvedScope{{scopeValues({cpp_json(allow)}), "
            f"scopeValues({cpp_json(deny)})}};")
    put("    table.hasOwnCommandManifest = false;")
    put("    return table;")
    put("}")
    put("")
    put("}  // namespace norvalis")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--manifest", action="append", default=[])
    parser.add_argument("--profile", action="append", default=[])
    args = parser.parse_args()
    try:
        manifests = {}
        for path in args.manifest:
            m = load_manifest(path)
            if m["key"] in manifests:
                raise DataError(f"{path}: manifest {m['key']} given twice")
            manifests[m["key"]] = m
        profiles = []
        for path in args.profile:
            with open(path, encoding="utf-8") as f:
                profile = json.load(f)
            profile["path"] = path
            profiles.append(profile)
        table = resolve(manifests, profiles)
    except (DataError, KeyError, ValueError) as error:
        print(f"resolve_permissions: {error}", file=sys.stderr)
        return 1
    text = emit(manifests, profiles, table)
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
