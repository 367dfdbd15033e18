/*
 * Checks which commands a page may call and which scope values go along with an allowed call. One
 * group of tests uses the table built from the program's own permission data, the other a small
 * hand-built table for rules that data does not reach. Rows name a command and a caller, decide()
 * runs wvs::checkAccess and flattens the outcome to one string, and the row holds the string
 * expected. The grants returned by a check are then fed to wvs::pluginScopes, which gathers the
 * scope values. The last test matches address patterns directly, without a table.
 */
#include <gtest/gtest.h>

#include <string>

#include "norvalis/permission_data.hpp"
#include "webview_shell/access_check.hpp"

namespace {

// The parse result is dereferenced unchecked, so pass only patterns that are known to parse.
wvs::Glob glob(std::string_view pattern) { return *wvs::Glob::parse(pattern); }

const wvs::PermissionTable& programTable() {
    // Built on the first call and shared by the tests after that. It stays at one address for the
    // whole run, which lets a test compare pointers to grants inside it.
    static const wvs::PermissionTable table = norvalis::permissionTable();
    return table;
}

// An aggregate, so rows can write a caller as a braced list in field order: {"main", "main",
// false, "null"} is window, web view, local, address.
struct Caller {
    std::string window;
    std::string webview;
    bool local;
    std::string address;
};

// This caller and the next have the same labels and differ only in local and address, so a
// different answer for the two comes from the origin alone.
const Caller kLocalMain{"main", "main", true, "norvalis://localhost/"};
const Caller kHostedMain{"main", "main", false, "https://norvalis-hosted.example"};

// "allowed N" with the number of grants, or the refusal text.
std::string decide(const wvs::PermissionTable& table, std::string_view command, const Caller& caller) {
    // The answer is either a list of grants or an error text; both are turned into a string so
    // that one column of a row can state either outcome.
    auto result = wvs::checkAccess(table, {.command = command,
                                           .windowLabel = caller.window,
                                           .webviewLabel = caller.webview,
                                           .local = caller.local,
                                           .address = caller.address});
    if (!result) return result.error();
    // Zero grants is still a pass: "allowed 0" means the command needed no grant, which is not the
    // same as a refusal.
    return "allowed " + std::to_string(result->size());
}

// Rows compare the whole text, so this must follow the wording of checkAccess exactly; "greet"
// gives "Command greet not allowed by ACL". The command is repeated as sent, including a trailing
// space or odd case.
std::string refused(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

TEST(AccessCheck, ProgramTableDecidesByOriginWindowAndExactName) {
    const struct {
        const char* command;
        Caller caller;
        // Owns its text because refused() returns a temporary string; a pointer or view here would
        // dangle once the row is built.
        std::string expected;
    } rows[] = {
        // the hosted page is remote: every plug-in command and the program's own are refused
        {"plugin:window|inner_size", kLocalMain, "allowed 1"},
        {"plugin:window|inner_size", kHostedMain, refused("plugin:window|inner_size")},
        {"plugin:opener|open_url", kHostedMain, refused("plugin:opener|open_url")},
        {"greet", kHostedMain, refused("greet")},
        {"greet", {"main", "main", false, "null"}, refused("greet")},
        // own commands from a local page need no grant, in any window, handled or not
        {"greet", kLocalMain, "allowed 0"},
        {"greet", {"other", "other", true, ""}, "allowed 0"},
        {"greet2", kLocalMain, "allowed 0"},
        {"Greet", kLocalMain, "allowed 0"},
        // known to the manifests but not granted
        {"plugin:window|close", kLocalMain, refused("plugin:window|close")},
        {"plugin:opener|open_path", kLocalMain, refused("plugin:opener|open_path")},
        {"plugin:opener|open_url", kLocalMain, "allowed 1"},
        // the pattern "main" matches only the label "main"
        {"plugin:window|inner_size", {"Main", "Main", true, ""}, refused("plugin:window|inner_size")},
        {"plugin:window|inner_size", {"main2", "main2", true, ""}, refused("plugin:window|inner_size")},
        {"plugin:window|inner_size", {"", "", true, ""}, refused("plugin:window|inner_size")},
        // the window label decides; the table has no web-view patterns
        {"plugin:window|inner_size", {"main", "other", true, ""}, "allowed 1"},
        {"plugin:window|inner_size", {"other", "main", true, ""}, refused("plugin:window|inner_size")},
        // unknown plug-in commands are refused, not left to the not-found answer
        {"plugin:window|no_such_command", kLocalMain, refused("plugin:window|no_such_command")},
        {"plugin:nowhere|inner_size", kLocalMain, refused("plugin:nowhere|inner_size")},
        {"plugin:", kLocalMain, refused("plugin:")},
        // names are compared byte for byte
        {"plugin:window|INNER_SIZE", kLocalMain, refused("plugin:window|INNER_SIZE")},
        {"plugin:window|Inner_size", kLocalMain, refused("plugin:window|Inner_size")},
        {"plugin:Window|inner_size", kLocalMain, refused("plugin:Window|inner_size")},
        {"plugin:window|inner_size ", kLocalMain, refused("plugin:window|inner_size ")},
        // the bridge's own channel-data fetch passes for everyone
        {"plugin:__wvs|fetch_channel_data", kHostedMain, "allowed 0"},
        {"plugin:__wvs|fetch_channel_data", {"elsewhere", "x", false, "null"}, "allowed 0"},
        {"plugin:__wvs|fetch_channel_data", kLocalMain, "allowed 0"},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the message
    // names the row, since the line number is the same for them all.
    for (const auto& row : rows)
        EXPECT_EQ(decide(programTable(), row.command, row.caller), row.expected)
            << row.command << " from window '" << row.caller.window << "' local=" << row.caller.local;
}

TEST(AccessCheck, EveryGrantedCommandIsLocalToMainOnly) {
    // Pins the number of granted commands, so a change to the permission data has to be repeated
    // here. As an ASSERT it also keeps the loop below from passing on an empty table.
    ASSERT_EQ(programTable().allowed.size(), 94u);
    for (const auto& [command, grants] : programTable().allowed) {
        // "allowed 1" checks more than access: exactly one grant covers the main window for each
        // command, so a second overlapping grant would fail here.
        EXPECT_EQ(decide(programTable(), command, kLocalMain), "allowed 1") << command;
        EXPECT_EQ(decide(programTable(), command, kHostedMain), refused(command));
        // The web view is still labelled "main", but the window is "main2"; the refusal shows that
        // the web-view label cannot stand in for the window label.
        EXPECT_EQ(decide(programTable(), command, {"main2", "main", true, ""}), refused(command));
    }
}

TEST(AccessCheck, GrantsTravelWithTheCallAndCallerInfoOverloadAgrees) {
    const wvs::CallerInfo local{.windowLabel = "main", .webviewLabel = "main", .origin = "", .local = true};
    auto result = wvs::checkAccess(programTable(), "plugin:opener|open_url", local);
    ASSERT_TRUE(result.has_value());
    // Stops the test before the index below could run past the end of an empty list.
    ASSERT_EQ(result->size(), 1u);
    // Compares addresses, not contents: the result points at the grant inside the table. Whoever
    // keeps such a result must keep the table alive and its grant lists unchanged.
    EXPECT_EQ((*result)[0], &programTable().allowed.find("plugin:opener|open_url")->second[0]);

    // Labels match the local caller above, so only local being false can explain the refusal of a
    // command that a local page may call freely.
    const wvs::CallerInfo hosted{.windowLabel = "main", .webviewLabel = "main", .origin = "https://h", .local = false};
    EXPECT_EQ(wvs::checkAccess(programTable(), "greet", hosted).error(), refused("greet"));
}

// The rules the program's table does not exercise: denials, web-view patterns, remote grants and
// an own-command manifest.
class AccessRules : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test may change the table without
    // affecting the others.
    AccessRules() {
        const wvs::CommandGrant localMain{.origin = wvs::LocalOrigin{}, .windows = {glob("main")}, .webviews = {}};
        table.allowed["plugin:p|both"] = {localMain};
        // The deny entry names window "other" while the row calls from "main". The refusal
        // therefore shows that its patterns are not consulted.
        table.denied["plugin:p|both"] = {wvs::CommandGrant{.origin = wvs::LocalOrigin{}, .windows = {glob("other")}}};
        // Either pattern list can admit the caller: "panel-2" passes by web view from any window,
        // and window "w1" passes with web view "main". Window "w2" with web view "panel" fails
        // both, as "panel" lacks the hyphen.
        table.allowed["plugin:p|by_webview"] = {
            wvs::CommandGrant{.origin = wvs::LocalOrigin{}, .windows = {glob("w1")}, .webviews = {glob("panel-*")}}};
        // The window pattern "*" takes any label, which leaves the caller's origin and address to
        // decide the rows for this command.
        table.allowed["plugin:p|remote"] = {
            wvs::CommandGrant{.origin = wvs::RemoteOrigin{"https://*.example.com/*"}, .windows = {glob("*")}}};
        // Window "main" fits "m*" and the second entry of {"x", "main"} but not "none", giving two
        // grants; "mx" fits only "m*", giving one. The scope ids 1 and 2 are the keys the scope
        // test fills in.
        table.allowed["plugin:p|two"] = {
            wvs::CommandGrant{.origin = wvs::LocalOrigin{}, .windows = {glob("m*")}, .scopeId = 1},
            wvs::CommandGrant{.origin = wvs::LocalOrigin{}, .windows = {glob("x"), glob("main")}, .scopeId = 2},
            wvs::CommandGrant{.origin = wvs::LocalOrigin{}, .windows = {glob("none")}, .scopeId = 3}};
        table.allowed["own"] = {localMain};
        // Denies the channel-data command for the very caller the last row uses, so that row
        // proves the exemption comes before the deny list.
        table.denied[std::string(wvs::kFetchChannelDataCommand)] = {localMain};
    }
    wvs::PermissionTable table;
};

TEST_F(AccessRules, Table) {
    const struct {
        const char* command;
        Caller caller;
        bool ownManifest;
        std::string expected;
    } rows[] = {
        // a deny entry refuses the command for every caller, whatever its own patterns say
        {"plugin:p|both", kLocalMain, false, refused("plugin:p|both")},
        // web-view patterns first, window patterns failing that
        {"plugin:p|by_webview", {"elsewhere", "panel-2", true, ""}, false, "allowed 1"},
        {"plugin:p|by_webview", {"w1", "main", true, ""}, false, "allowed 1"},
        {"plugin:p|by_webview", {"w2", "panel", true, ""}, false, refused("plugin:p|by_webview")},
        // a remote grant fits remote callers at a matching address only
        {"plugin:p|remote", {"main", "main", false, "https://app.example.com/page"}, false, "allowed 1"},
        {"plugin:p|remote", {"main", "main", false, "https://APP.example.com"}, false, "allowed 1"},
        {"plugin:p|remote", {"main", "main", false, "https://example.org/"}, false, refused("plugin:p|remote")},
        {"plugin:p|remote", {"main", "main", false, "null"}, false, refused("plugin:p|remote")},
        {"plugin:p|remote", {"main", "main", true, "https://app.example.com/"}, false, refused("plugin:p|remote")},
        {"plugin:p|two", {"main", "main", false, ""}, false, refused("plugin:p|two")},
        // only the grants that cover the caller are handed on
        {"plugin:p|two", kLocalMain, false, "allowed 2"},
        {"plugin:p|two", {"mx", "", true, ""}, false, "allowed 1"},
        // with an own-command manifest, own commands need a grant from local pages too
        {"own", kLocalMain, true, "allowed 1"},
        {"own", {"other", "other", true, ""}, true, refused("own")},
        {"greet", kLocalMain, true, refused("greet")},
        {"greet", kLocalMain, false, "allowed 0"},
        {"own", kHostedMain, false, refused("own")},
        // never refused, even when denied names it
        {"plugin:__wvs|fetch_channel_data", kLocalMain, true, "allowed 0"},
    };
    for (const auto& row : rows) {
        // The rows share one table, so the flag is set for each row; otherwise a row would inherit
        // the value of the one before it.
        table.hasOwnCommandManifest = row.ownManifest;
        EXPECT_EQ(decide(table, row.command, row.caller), row.expected)
            << row.command << " from window '" << row.caller.window << "' web view '" << row.caller.webview
            << "' local=" << row.caller.local << " address '" << row.caller.address << "'";
    }
}

TEST_F(AccessRules, PluginScopesJoinGrantScopesThenGlobal) {
    // Keyed by scope id: a grant with scopeId 1 brings in this entry. The braces build a list
    // holding one JSON object, {"path": "a"}.
    table.commandScopes[1] = {.allow = {{{"path", "a"}}}, .deny = {{{"path", "d"}}}};
    table.commandScopes[2] = {.allow = {{{"path", "b"}}}, .deny = {}};
    table.globalScopes["p"] = {.allow = {{{"path", "g"}}}, .deny = {}};
    // Belongs to another plug-in and must not turn up in the result for "p".
    table.globalScopes["q"] = {.allow = {{{"path", "other plug-in"}}}, .deny = {}};

    const auto& two = table.allowed.find("plugin:p|two")->second;
    // The first grant is listed twice on purpose. Its values must appear once, so the expected
    // list is a, b, g and not a, b, a, g.
    const std::vector<const wvs::CommandGrant*> grants = {&two[0], &two[1], &two[0]};
    const auto scopes = wvs::pluginScopes(table, "p", grants);
    std::vector<std::string> allow, deny;
    // The scopes hold pointers to the values, so they are dumped to text to compare content
    // instead of addresses.
    for (const auto* value : scopes.allow) allow.push_back(value->dump());
    for (const auto* value : scopes.deny) deny.push_back(value->dump());
    // Order matters in this comparison: values of the grants come first, in the order of the
    // grants, and the plug-in's global values last.
    EXPECT_EQ(allow, (std::vector<std::string>{R"({"path":"a"})", R"({"path":"b"})", R"({"path":"g"})"}));
    EXPECT_EQ(deny, (std::vector<std::string>{R"({"path":"d"})"}));

    // A plug-in name without an entry, combined with no grants, gives empty scopes and not an
    // error.
    EXPECT_TRUE(wvs::pluginScopes(table, "none", {}).allow.empty());
}

TEST(AccessCheck, OpenerScopeOfTheProgram) {
    // Positional initialisers: window label, web-view label, origin, local. Reordering the fields
    // of CallerInfo would change what this line means.
    auto grants = wvs::checkAccess(programTable(), "plugin:opener|open_url", wvs::CallerInfo{"main", "main", "", true});
    ASSERT_TRUE(grants.has_value());
    const auto scopes = wvs::pluginScopes(programTable(), "opener", *grants);
    std::vector<std::string> allow;
    for (const auto* value : scopes.allow) allow.push_back(value->dump());
    EXPECT_EQ(allow, (std::vector<std::string>{R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                                               R"({"url":"https://*"})"}));
    EXPECT_TRUE(scopes.deny.empty());
    // The same grants under another plug-in name yield nothing, so the URL entries above do not
    // reach the window plug-in.
    EXPECT_TRUE(wvs::pluginScopes(programTable(), "window", *grants).allow.empty());
}

TEST(UrlPattern, StarOnlySubsetOverNormalisedAddress) {
    const struct {
        const char* pattern;
        const char* address;
        bool matches;
    } rows[] = {
        {"https://example.com/", "https://example.com", true},
        {"https://example.com/", "https://EXAMPLE.com", true},
        {"https://example.com/*", "https://example.com/a/b?c#d", true},
        {"https://example.com/*", "https://example.com.evil.test/", false},
        {"https://example.com/*", "http://example.com/", false},
        {"https://*.example.com/*", "https://a.b.example.com/x", true},
        {"https://*.example.com/*", "https://example.com/x", false},
        {"https://example.com:8443/*", "https://example.com:8443/login", true},
        {"https://example.com/*", "https://example.com:8443/login", false},
        {"*", "null", false},
        {"*", "", false},
        {"https://example.com/:id", "https://example.com/7", false},
        // No other wildcard: "?" and "[...]" stand for themselves.
        {"https://example.com/?q=1", "https://example.com/?q=1", true},
        {"https://example.com/?", "https://example.com/a", false},
        {"https://example.com/[ab]", "https://example.com/a", false},
        {"https://example.com/[ab]*", "https://example.com/[ab]/x", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wvs::urlPatternMatches(row.pattern, row.address), row.matches) << row.pattern << " ~ " << row.address;
}

}  // namespace
