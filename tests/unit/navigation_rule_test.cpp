/*
 * Checks three decisions about addresses: whether one may be shown, what to do with a main frame
 * navigation as it starts, and whether one may be downloaded. NavigationRule and mayDownload
 * answer from their arguments alone, so tables of addresses cover them. MainFrameDocuments keeps
 * state between calls, so its test replays sequences of engine events and checks the result after
 * each step. The rule's answer reaches it as a plain flag, which lets the two be tested apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webview_shell/main_frame_documents.hpp"
#include "webview_shell/navigation_rule.hpp"

namespace {

using wvs::NavigationRequest;
using wvs::NavigationRule;
using wvs::NavigationTarget;

constexpr auto kTop = NavigationTarget::TopLevel;
constexpr auto kFrame = NavigationTarget::Frame;

// Each address is asked about twice, because the target can change the answer: data: and blob:
// addresses pass in a frame but not as a window's document. Schemes are matched in any letter
// case, as the HTTPS, WvShell and DATA rows show.
TEST(NavigationRule, AddressTable) {
    const NavigationRule linux("wvshell://localhost");
    const NavigationRule windows("http://wvshell.localhost");
    const struct {
        // A reference, so both rules have to be declared before the table and outlive it.
        const NavigationRule& rule;
        const char* address;
        bool top;    // allowed as a window's document
        bool frame;  // allowed in a frame
    } cases[] = {
        {linux, "https://app.example/login", true, true},
        {linux, "http://127.0.0.1:18443/", true, true},
        {linux, "HTTPS://APP.EXAMPLE/", true, true},
        {linux, "wvshell://localhost/", true, true},
        {linux, "wvshell://localhost/index.html?x=1#y", true, true},
        {linux, "WvShell://localhost/", true, true},
        // Only the one origin: no port, no other host, no look-alike scheme.
        {linux, "wvshell://localhost:8080/", false, false},
        {linux, "wvshell://other/", false, false},
        {linux, "wvshell:/localhost/", false, false},
        {linux, "wvshellx://localhost/", false, false},
        // The bridge's own scheme is called, never shown.
        {linux, "wvshell-ipc://localhost/greet?key=00", false, false},
        {linux, "WVSHELL-IPC://localhost/greet", false, false},
        {linux, "file:///etc/hostname", false, false},
        {linux, "FILE:///etc/hostname", false, false},
        {linux, "mailto:ada@example.com", false, false},
        {linux, "tel:+15551234", false, false},
        {linux, "javascript:alert(1)", false, false},
        {linux, "about:blank", true, true},
        {linux, "about:srcdoc", true, true},
        {linux, "data:text/html,<p>sign in</p>", false, true},
        {linux, "DATA:text/html,x", false, true},
        {linux, "blob:https://app.example/6c1f3a52-0d7e-4d0b-9a3e-2f0c6d7e8f90", false, true},
        {linux, "Blob:wvshell://localhost/6c1f3a52", false, true},
        {linux, "", false, false},
        {linux, "not an address", false, false},
        // The origin is a value: the same rule with another platform's origin.
        {windows, "http://wvshell.localhost/index.html", true, true},
        {windows, "wvshell://localhost/", false, false},
        {windows, "data:text/html,x", false, true},
    };
    for (const auto& c : cases) {
        // Names the address for both expectations below, which would otherwise fail without saying
        // which row they belong to.
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.rule.allows(NavigationRequest{c.address, kTop}), c.top);
        EXPECT_EQ(c.rule.allows(NavigationRequest{c.address, kFrame}), c.frame);
    }
}

// An empty origin must not widen the rule. Web addresses still pass, the program's own scheme is
// refused, and so is ":", which must not count as a match just because neither it nor the origin
// is usable.
TEST(NavigationRule, UnparsableOriginLeavesTheWebSchemes) {
    const NavigationRule rule("");
    EXPECT_TRUE(rule.allows({"https://app.example/", kTop}));
    EXPECT_FALSE(rule.allows({"wvshell://localhost/", kTop}));
    EXPECT_FALSE(rule.allows({":", kTop}));
}

// A main frame's navigations as an engine reports them (ids shared by redirects), and what the
// program's per-navigation guards make of each.
TEST(MainFrameDocuments, GuardsHoldPerNavigationIdAcrossRedirectsUntilAnotherDocumentCommits) {
    using Documents = wvs::MainFrameDocuments;
    using V = Documents::Verdict;
    // The defaults describe an ordinary allowed page outside the program's origin. The flags go by
    // position: {7, true, true} is navigation 7, allowed and at the program's origin, and {1,
    // false, false, true} is a refused address that is the error page.
    struct Start {
        Documents::NavigationId id;
        bool allowed = true, own = false, text = false;
    };
    // The first two announce something about a navigation still to come; the last two are what the
    // engine then reports.
    enum Kind { EnginesNext, ErrorPageNext, Starts, Commits };
    // Commits uses only the id from start, and verdict is compared only for Starts. The unserved
    // flag is checked after every kind of event, so its default of false is an expectation too.
    struct Event {
        Kind kind;
        Start start{};
        V verdict = V::Allow;  // Starts
        // After the event: whether the current document is the engine's unserved one.
        bool unserved = false;
    };
    // In the first case the announcement attaches to id 7, the next navigation to start. When 7
    // starts again at the program's origin, it is a redirect of the engine's navigation and gets
    // LoadItself. Id 8 goes to the same origin but is a new navigation, so it gets Allow. In the
    // second case, committing 3 sets the unserved flag; starting 4 and refusing 5 leave it set,
    // and only the commit of 4 clears it.
    const struct {
        const char* name;
        std::vector<Event> events;
    } cases[] = {
        {"a popup's first navigation redirected to the program's origin is loaded by the program",
         {{EnginesNext},
          {Starts, {7}},
          {Starts, {7, true, true}, V::LoadItself},
          {Starts, {8, true, true}},
          {Commits, {8}}}},
        {"the first document stays unserved through its redirects, and until another one commits",
         {{EnginesNext},
          {Starts, {3}},
          {Starts, {3}},
          {Commits, {3}, V::Allow, true},
          {Starts, {4}, V::Allow, true},  // a later navigation, not committed yet
          {Starts, {5, false}, V::Refuse, true},
          {Commits, {4}, V::Allow, false}}},
        {"a refused first navigation still was the engine's: the next one is the page's own",
         {{EnginesNext}, {Starts, {2, false}, V::Refuse}, {Starts, {3, true, true}}, {Commits, {3}}}},
        {"the rule refuses a redirect wherever it goes",
         {{Starts, {1}}, {Starts, {1, false}, V::Refuse}}},
        {"the program's error page is let through once, when asked for",
         {{Starts, {1, false, false, true}, V::Refuse},
          {ErrorPageNext},
          {Starts, {2, false}, V::Refuse},  // another refused address first: still waiting
          {Starts, {3, false, false, true}},
          {Starts, {4, false, false, true}, V::Refuse}}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh object, since announcements and ids left from one case would
        // change the verdicts of the next.
        Documents documents;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            const std::string where = std::string(c.name) + ", event " + std::to_string(i);
            switch (e.kind) {
                case EnginesNext: documents.awaitEnginesNavigation(); break;
                case ErrorPageNext: documents.awaitErrorPage(); break;
                case Starts:
                    EXPECT_EQ(documents.starting(e.start.id, e.start.allowed, e.start.own, e.start.text), e.verdict) << where;
                    // This call also advances the state, so it has to run exactly once per event.
                    break;
                case Commits: documents.committed(e.start.id); break;
            }
            // Checking after starts as well as commits catches a flag that changes too early, when
            // a navigation has begun but its document is not yet the current one.
            EXPECT_EQ(documents.unservedDocumentCurrent(), e.unserved) << where;
        }
    }
}

}  // namespace

namespace {

// A download copies what it names into the user's folder: only what the network or the page itself
// gives may be.
TEST(MayDownload, NetworkAndPageMadeAddressesOnly) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://app.example/report.csv", true},
        {"http://127.0.0.1:18443/probe/download.txt", true},
        {"HTTPS://APP.EXAMPLE/x", true},
        {"blob:https://app.example/7b1e-4c", true},
        {"data:text/csv,a,b", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"file://server/share/x", false},
        {"wvshell://localhost/index.html", false},
        {"ftp://files.example/x", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::mayDownload(c.address), c.allowed) << c.address;
}

}  // namespace
