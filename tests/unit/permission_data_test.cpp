/*
 * Pins the program's built-in permission data against a hand-written table of plug-ins and
 * commands. The same rows are expanded in two ways: into "plugin:name|command" keys for the
 * resolved permission table, and into hyphenated allow and deny identifiers for the manifests.
 * Other tests fix the scope of the opener, the order of the default sets, the single access
 * profile and the authority that bundles manifests and table. A change to the granted commands
 * therefore has to be made in the rows, the default sets and the totals together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "norvalis/definition.hpp"
#include "norvalis/permission_data.hpp"
#include "webview_shell/fatal.hpp"

namespace {

using Names = std::vector<std::string>;

// Cuts at single spaces and drops empty pieces, so doubled or outer spaces do no harm and an empty
// string gives an empty list. For "emit emit_to" the first word ends at 4, the search resumes at
// 5, finds no further space and takes the rest up to 12.
Names split(const std::string& words) {
    Names out;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) out.push_back(words.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Commands are written with underscores, permission identifiers with hyphens: "emit_to" becomes
// "emit-to". The parameter is a copy, so the caller's name stays as it was.
std::string hyphenated(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

// Turns scope values into JSON text so that they can be compared as strings. The order is kept, so
// a reordered scope counts as a difference.
std::vector<std::string> dumps(const std::vector<wvs::ScopeValue>& values) {
    std::vector<std::string> out;
    for (const auto& value : values) out.push_back(value.dump());
    return out;
}

// Expected both in the opener's global scope and in its allow-default-urls permission, so the two
// must stay equal, order included.
const Names kOpenerUrls = {R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                           R"({"url":"https://*"})"};

// Per plug-in: the commands granted (byte order) and those the manifests know but do not grant.
const struct PluginRow {
    // The short name, without the "core:" prefix that most manifest keys carry; manifestKey adds
    // it.
    const char* plugin;
    // Space-separated. Where a list runs over several literals, each piece but the last ends in a
    // space; without it two commands would fuse into one word.
    const char* granted;
    // These commands have allow and deny permissions in the manifest, but must be absent from the
    // resolved table. An empty string means that the plug-in grants all it knows.
    const char* notGranted;
} kPlugins[] = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
     "webview_shell_version",
     "app_hide app_show default_window_icon fetch_data_store_identifiers remove_data_store set_app_theme "
     "set_dock_visibility"},
    {"event", "emit emit_to listen unlisten", ""},
    {"image", "from_bytes from_path new rgba size", ""},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text",
     ""},
    {"opener", "open_url reveal_item_in_dir", "open_path"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory", ""},
    {"resources", "close", ""},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     ""},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size",
     "clear_all_browsing_data create_webview create_webview_window print reparent set_webview_auto_resize "
     "set_webview_background_color set_webview_focus set_webview_position set_webview_size set_webview_zoom "
     "webview_close webview_hide webview_show"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
     "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
     "outer_position outer_size primary_monitor scale_factor scene_identifier theme title",
     "center close create destroy hide maximize minimize request_user_attention set_always_on_bottom "
     "set_always_on_top set_background_color set_badge_count set_badge_label set_closable set_content_protected "
     "set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible set_decorations set_effects set_enabled "
     "set_focus set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable "
     "set_min_size set_minimizable set_overlay_icon set_position set_progress_bar set_resizable set_shadow "
     "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging toggle_maximize unmaximize "
     "unminimize"},
};

// The opener stands on its own, while the other plug-ins live under core: "tray" gives
// "core:tray".
std::string manifestKey(const std::string& plugin) { return plugin == "opener" ? plugin : "core:" + plugin; }

TEST(PermissionData, TableAllowsExactlyTheGrantedCommands) {
    // Expected and actual keys are both sorted before they are compared, so the order in which the
    // table stores its commands does not matter here.
    const wvs::PermissionTable table = norvalis::permissionTable();
    Names expected;
    for (const auto& row : kPlugins)
        for (const auto& command : split(row.granted)) expected.push_back("plugin:" + std::string(row.plugin) + "|" + command);
    Names actual;
    for (const auto& [command, grants] : table.allowed) actual.push_back(command);
    std::ranges::sort(expected);
    std::ranges::sort(actual);
    // The fixed total guards against a command being added to or dropped from the rows and the
    // data alike, which the comparison of the lists alone would accept.
    EXPECT_EQ(actual.size(), 94u);
    EXPECT_EQ(actual, expected);

    // Already implied by the equality above, but this names the very command that slipped in.
    for (const auto& row : kPlugins)
        for (const auto& command : split(row.notGranted))
            EXPECT_FALSE(table.allowed.contains("plugin:" + std::string(row.plugin) + "|" + command)) << command;

    // Nothing is denied outright and no command has a scope of its own; the opener's address
    // patterns are held as a global scope instead.
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.commandScopes.empty());
    EXPECT_FALSE(table.hasOwnCommandManifest);
}

TEST(PermissionData, EveryGrantIsLocalToWindowMain) {
    const wvs::PermissionTable table = norvalis::permissionTable();
    for (const auto& [command, grants] : table.allowed) {
        // The single grant is asserted first because the next line indexes it; the same goes for
        // the window pattern further down.
        ASSERT_EQ(grants.size(), 1u) << command;
        const wvs::CommandGrant& grant = grants[0];
        EXPECT_TRUE(std::holds_alternative<wvs::LocalOrigin>(grant.origin)) << command;
        ASSERT_EQ(grant.windows.size(), 1u) << command;
        EXPECT_EQ(grant.windows[0].pattern(), "main") << command;
        EXPECT_TRUE(grant.webviews.empty()) << command;
        EXPECT_FALSE(grant.scopeId.has_value()) << command;
    }
}

TEST(PermissionData, OneGlobalScopeForTheOpener) {
    const wvs::PermissionTable table = norvalis::permissionTable();
    // Must hold before the first entry is read through begin(), which cannot be dereferenced on an
    // empty map.
    ASSERT_EQ(table.globalScopes.size(), 1u);
    const auto& opener = table.globalScopes.begin();
    EXPECT_EQ(opener->first, "opener");
    EXPECT_EQ(dumps(opener->second.allow), kOpenerUrls);
    EXPECT_TRUE(opener->second.deny.empty());
}

TEST(PermissionData, ManifestsFollowTheNamingRule) {
    const auto manifests = norvalis::permissionManifests();
    Names keys;
    // The keys are gathered in iteration order and compared unsorted below, so the manifests must
    // iterate in byte order, with "core" ahead of "core:app" and "opener" last.
    for (const auto& [key, manifest] : manifests) {
        keys.push_back(key);
        EXPECT_EQ(manifest.key, key);
        EXPECT_TRUE(manifest.sets.empty()) << key;
        EXPECT_FALSE(manifest.globalScopeSchema.has_value()) << key;
        // Asserted, not merely expected, because the following lines read through the optional.
        ASSERT_TRUE(manifest.defaultSet.has_value()) << key;
        EXPECT_EQ(manifest.defaultSet->identifier, "default");
        EXPECT_EQ(manifest.defaultSet->description, "");
    }
    EXPECT_EQ(keys, split("core core:app core:event core:image core:menu core:path core:resources core:tray "
                          "core:webview core:window opener"));

    std::size_t permissions = 0;
    // Holds "plugin|command" pairs, since names such as new, close and set_icon occur under more
    // than one plug-in and would otherwise collapse into one.
    std::set<std::string> commands;
    for (const auto& row : kPlugins) {
        const auto& manifest = manifests.at(manifestKey(row.plugin));
        Names all = split(row.granted);
        for (const auto& command : split(row.notGranted)) all.push_back(command);
        permissions += manifest.permissions.size();
        for (const auto& command : all) {
            commands.insert(std::string(row.plugin) + "|" + command);
            // Each command, granted or not, needs a pair: "emit_to" is looked up as
            // "allow-emit-to" and "deny-emit-to". Both iterators are checked against end() before
            // they are read.
            const auto allow = manifest.permissions.find("allow-" + hyphenated(command));
            const auto deny = manifest.permissions.find("deny-" + hyphenated(command));
            ASSERT_NE(allow, manifest.permissions.end()) << command;
            ASSERT_NE(deny, manifest.permissions.end()) << command;
            EXPECT_EQ(allow->second.identifier, allow->first);
            // The identifier is hyphenated but the command inside keeps its underscores, and each
            // half of the pair names the command on its own side only.
            EXPECT_EQ(allow->second.commandsAllow, Names{command});
            EXPECT_TRUE(allow->second.commandsDeny.empty());
            EXPECT_EQ(deny->second.commandsDeny, Names{command});
            EXPECT_TRUE(deny->second.commandsAllow.empty());
            // The generated pairs carry no scope and no optional details. A scope that is present
            // but empty would fail too, since only presence is tested.
            for (const auto* p : {&allow->second, &deny->second}) {
                EXPECT_FALSE(p->scopeAllow || p->scopeDeny || p->version || p->description || p->platforms)
                    << p->identifier;
            }
        }
        // Only the opener has a permission beyond the pair per command.
        EXPECT_EQ(manifest.permissions.size(), 2 * all.size() + (row.plugin == std::string("opener") ? 1 : 0))
            << row.plugin;
    }
    EXPECT_TRUE(manifests.at("core").permissions.empty());
    // 166 commands with an allow and a deny each make 332, and the opener's allow-default-urls
    // makes 333. The 166 are the 94 granted and the 72 not granted.
    EXPECT_EQ(permissions, 333u);
    EXPECT_EQ(commands.size(), 166u);

    // This permission allows no command and only contributes addresses, which is why it falls
    // outside the pair-per-command rule.
    const wvs::Permission& urls = manifests.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commandsAllow.empty());
    EXPECT_TRUE(urls.commandsDeny.empty());
    ASSERT_TRUE(urls.scopeAllow.has_value());
    EXPECT_EQ(dumps(*urls.scopeAllow), kOpenerUrls);
    EXPECT_FALSE(urls.scopeDeny.has_value());
}

TEST(PermissionData, DefaultSetsInStoredOrder) {
    const auto manifests = norvalis::permissionManifests();
    // Reads through defaultSet without a check of its own; ManifestsFollowTheNamingRule is the
    // test that asserts its presence for each manifest.
    const auto members = [&](const std::string& key) { return manifests.at(key).defaultSet->permissions; };
    // Takes names already hyphenated, as the sets store them, and adds only the prefix: "emit-to"
    // gives "allow-emit-to".
    const auto allowEach = [](const std::string& names) {
        Names out;
        for (const auto& name : split(names)) out.push_back("allow-" + name);
        return out;
    };
    // Core's members are other sets, not permissions, so they are compared as written, without the
    // allow prefix. The order is part of the check here and below.
    EXPECT_EQ(members("core"), split("core:path:default core:event:default core:window:default core:webview:default "
                                     "core:app:default core:image:default core:resources:default core:menu:default "
                                     "core:tray:default"));
    EXPECT_EQ(members("core:app"), allowEach("version name webview-shell-version identifier bundle-type "
                                             "register-listener remove-listener supports-multiple-windows"));
    EXPECT_EQ(members("core:event"), allowEach("listen unlisten emit emit-to"));
    EXPECT_EQ(members("core:image"), allowEach("new from-bytes from-path rgba size"));
    EXPECT_EQ(members("core:menu"),
              allowEach("new append prepend insert remove remove-at items get popup create-default set-as-app-menu "
                        "set-as-window-menu text set-text is-enabled set-enabled set-accelerator "
                        "set-as-windows-menu-for-nsapp set-as-help-menu-for-nsapp is-checked set-checked set-icon"));
    EXPECT_EQ(members("core:path"),
              allowEach("resolve-directory resolve normalize join dirname extname basename is-absolute"));
    EXPECT_EQ(members("core:resources"), allowEach("close"));
    EXPECT_EQ(members("core:tray"),
              allowEach("new get-by-id remove-by-id set-icon set-menu set-tooltip set-title set-visible "
                        "set-temp-dir-path set-icon-as-template set-icon-with-as-template "
                        "set-show-menu-on-left-click"));
    EXPECT_EQ(members("core:webview"),
              allowEach("get-all-webviews webview-position webview-size internal-toggle-devtools"));
    EXPECT_EQ(members("core:window"),
              allowEach("get-all-windows scale-factor inner-position outer-position inner-size outer-size "
                        "is-fullscreen is-minimized is-maximized is-focused is-decorated is-resizable "
                        "is-maximizable is-minimizable is-closable is-visible is-enabled title current-monitor "
                        "primary-monitor monitor-from-point available-monitors cursor-position theme "
                        "is-always-on-top activity-name scene-identifier internal-toggle-maximize"));
    // The last name, default-urls, stands for the scope-only permission; the other two allow the
    // opener's granted commands.
    EXPECT_EQ(members("opener"), allowEach("open-url reveal-item-in-dir default-urls"));
}

TEST(PermissionData, TheOneProfile) {
    const auto profiles = norvalis::accessProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    const wvs::AccessProfile& profile = profiles[0];
    EXPECT_EQ(profile.windows, Names{"main"});
    EXPECT_TRUE(profile.webviews.empty());
    EXPECT_TRUE(profile.local);
    EXPECT_TRUE(profile.remoteUrls.empty());
    // The two sets reach the grants by name: core:default leads to core:event:default, which holds
    // allow-emit-to, which allows emit_to.
    EXPECT_EQ(profile.permissions, (Names{"core:default", "opener:default"}));
}

TEST(PermissionData, AuthorityCarriesManifestsAndTable) {
    const wvs::PermissionAuthority authority = norvalis::buildPermissionAuthority();
    // Ten plug-ins and the core manifest that gathers their default sets make 11.
    EXPECT_EQ(authority.manifests.size(), 11u);
    EXPECT_EQ(authority.table.allowed.size(), 94u);
}

TEST(PermissionData, UnparsableLabelPatternFailsTheBuilder) {
    EXPECT_EQ(norvalis::labelPattern("main").pattern(), "main");
    // Capturing has to start before the call that reports. The throw is only expected, not
    // asserted, so a failure still reaches the line that ends the capture and restores stderr.
    testing::internal::CaptureStderr();
    EXPECT_THROW(norvalis::labelPattern("main[") , wvs::FatalError);
    const std::string report = testing::internal::GetCapturedStderr();
    // The report must quote the pattern, so that whoever reads it can tell which label failed to
    // parse.
    EXPECT_NE(report.find("main["), std::string::npos) << report;
}

}  // namespace
