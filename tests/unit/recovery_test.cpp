// Recovery from the engine's failed processes: how often a page is brought back, a renderer that
// stops responding, the frames a failed renderer took with it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/frame_recovery.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/unresponsive_renderer.hpp"
#include "webview_shell/web_view_attempts.hpp"

namespace {

using namespace std::chrono_literals;
using wvs::RecoveryBudget;

// Failures at these times (seconds from the first): which of them are recovered.
TEST(RecoveryBudget, RecoversAtMostThreeTimesInAnyMinute) {
    const struct {
        std::vector<int> failures;
        std::vector<bool> recovered;
    } rows[] = {
        {{0, 1, 2}, {true, true, true}},
        // A page that dies on every load: the fourth within the minute shows the error page.
        {{0, 1, 2, 3, 4}, {true, true, true, false, false}},
        // The window slides: a minute after the first recovery one more may run.
        {{0, 1, 2, 59, 60, 61, 62}, {true, true, true, false, true, true, true}},
        // Refused failures are not counted against later ones.
        {{0, 10, 20, 30, 40, 50, 70}, {true, true, true, false, false, false, true}},
        {{0, 100, 200, 300}, {true, true, true, true}},
    };
    for (const auto& row : rows) {
        RecoveryBudget budget;
        const auto start = RecoveryBudget::Clock::time_point{} + 1000s;
        std::vector<bool> got;
        for (int at : row.failures) got.push_back(budget.allow(start + std::chrono::seconds(at)));
        EXPECT_EQ(got, row.recovered) << "failures at " << testing::PrintToString(row.failures);
    }
}

// Failures ('f', all within one minute) and documents committed ('c'): what the failures get,
// recovered ('r') or the error page ('e').
TEST(RecoveryBudget, TheUsersWayOnFromTheErrorPageStartsAFreshBudget) {
    const struct {
        const char* what;
        std::string steps;
        std::string got;
    } rows[] = {
        // The error page commits, then the user's "Try again": three recoveries again.
        {"try again", "ffffccfff", "rrrerrr"},
        {"try again, and failing on", "ffffccffffccf", "rrrerrrer"},
        // The error page's own process dies: no way on was taken yet.
        {"the error page fails", "ffffcfcf", "rrreee"},
        // Pages the recoveries load commit too: they leave nothing.
        {"recovered pages", "fcfcfcf", "rrre"},
    };
    for (const auto& row : rows) {
        RecoveryBudget budget;
        const auto now = RecoveryBudget::Clock::now();
        std::string got;
        for (char step : row.steps) {
            if (step == 'c') budget.documentCommitted();
            else got += budget.allow(now) ? 'r' : 'e';
        }
        EXPECT_EQ(got, row.got) << row.what;
    }
}

// The one decision both platforms apply: reload, and after the budget the error page with its words.
TEST(RecoveryBudget, ProcessGoneReloadsThenShowsTheErrorPageSayingHowOften) {
    RecoveryBudget budget;
    const auto now = RecoveryBudget::Clock::now();
    for (int recovery = 0; recovery < RecoveryBudget::kLimit; ++recovery) {
        const auto decision = budget.processGone(now);
        EXPECT_TRUE(decision.reload);
        EXPECT_EQ(decision.errorPageReason, "");
    }
    const auto refused = budget.processGone(now);
    EXPECT_FALSE(refused.reload);
    EXPECT_EQ(refused.errorPageReason, "It stopped working 4 times within a minute.");
}

// The page shows what happened as text, and its one link goes back to the page that failed.
TEST(RecoveryFailedPage, ShowsTheReasonAsTextAndLinksBack) {
    const std::string page =
        wvs::recoveryFailedPage("https://app.example.com/a?b=1&c=\"2\"", "The page's process <crashed> & ended.");
    EXPECT_NE(page.find("href=\"https://app.example.com/a?b=1&amp;c=&quot;2&quot;\">Try again</a>"), std::string::npos);
    EXPECT_NE(page.find("The page&#39;s process &lt;crashed&gt; &amp; ended."), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<crashed>"), std::string::npos);
}

// Failures to make a window's web view, at milliseconds from the first, and what follows each.
TEST(WebViewAttempts, RetriesAfterAShortPauseAFewTimesThenEndsStartUpOrShowsTheErrorPage) {
    using Attempts = wvs::WebViewAttempts;
    using Failure = Attempts::Failure;
    using Outcome = Attempts::Outcome;
    enum Event { Other, Busy, Success, TryAgain };
    const auto retry = [](int ms) { return Attempts::Next{Outcome::Retry, std::chrono::milliseconds(ms)}; };
    const Attempts::Next endStartUp{Outcome::EndStartUp, {}}, errorPage{Outcome::ShowErrorPage, {}};
    const struct {
        const char* name;
        std::vector<std::pair<int, Event>> events;
        std::vector<Attempts::Next> next;  // one per failure
    } cases[] = {
        {"three retries with growing pauses, then start-up ends",
         {{0, Other}, {200, Other}, {700, Other}, {1700, Other}},
         {retry(200), retry(500), retry(1000), endStartUp}},
        {"two failures then a web view: a later run starts afresh and ends in the error page",
         {{0, Other}, {200, Other}, {700, Success}, {9000, Other}, {9200, Other}, {9700, Other}, {10700, Other}},
         {retry(200), retry(500), retry(200), retry(500), retry(1000), errorPage}},
        {"a busy profile folder is waited for, at a steady pace, for five seconds",
         {{0, Busy}, {500, Busy}, {2000, Busy}, {4500, Busy}, {5000, Busy}},
         {retry(500), retry(500), retry(500), retry(500), endStartUp}},
        {"the previous browser exits within the wait: the count of other failures is its own",
         {{0, Busy}, {500, Busy}, {1000, Other}, {1200, Busy}, {1700, Success}},
         {retry(500), retry(500), retry(200), retry(500)}},
        {"trying again from the error page gives every try back",
         {{0, Success}, {10, Other}, {210, Other}, {710, Other}, {1710, Other}, {5000, TryAgain}, {5010, Other},
          {6000, Busy}, {20000, Busy}},
         {retry(200), retry(500), retry(1000), errorPage, retry(200), retry(500), errorPage}},
    };
    const auto start = Attempts::Clock::now();
    for (const auto& c : cases) {
        Attempts attempts;
        std::vector<Attempts::Next> got;
        for (const auto& [at, event] : c.events) {
            const auto now = start + std::chrono::milliseconds(at);
            if (event == Success) attempts.succeeded();
            else if (event == TryAgain) attempts.restart();
            else got.push_back(attempts.failed(event == Busy ? Failure::ProfileBusy : Failure::Other, now));
        }
        EXPECT_EQ(got, c.next) << c.name;
    }
}

using Action = wvs::UnresponsiveRenderer::Action;

// What happens to a page, in order: a report at a second after the start (with the action the page
// gets), the user typing into it, their answer to the question, the engine saying the renderer
// answers again, a new document.
struct HangEvent {
    enum Kind { Report, Typed, AnswerWait, AnswerReload, Responsive, NewDocument } kind;
    int second = 0;
    Action action = Action::Wait;
};
HangEvent report(int second, Action action) { return {HangEvent::Report, second, action}; }
constexpr HangEvent kTyped{HangEvent::Typed}, kWait{HangEvent::AnswerWait}, kReload{HangEvent::AnswerReload},
    kResponsive{HangEvent::Responsive}, kNewDocument{HangEvent::NewDocument};
constexpr Action W = Action::Wait, R = Action::Reload, A = Action::Ask;

TEST(UnresponsiveRenderer, APersistentHangReloadsAPageOnceAndAsksAboutOneWithTypedWork) {
    const struct {
        const char* name;
        std::vector<HangEvent> events;
    } cases[] = {
        {"a pause the renderer comes out of", {report(0, W), report(15, W)}},
        {"a hang that lasts: reloaded at its third report, never again while it lasts",
         {report(0, W), report(15, W), report(30, R), report(45, W), report(60, W), report(75, W)}},
        {"reports a minute apart are separate pauses", {report(0, W), report(61, W), report(122, W), report(183, W)}},
        {"a later hang is reloaded again",
         {report(0, W), report(15, W), report(30, R), report(200, W), report(215, W), report(230, R)}},
        // The engine reports "every few seconds": a faster pace changes nothing.
        {"reports close together", {report(0, W), report(1, W), report(2, R), report(3, W)}},
        {"typed work: asked once, nothing while the question is up",
         {kTyped, report(0, W), report(15, W), report(30, A), report(45, W), report(60, W)}},
        {"Reload chosen: the hang is not asked about again",
         {kTyped, report(0, W), report(15, W), report(30, A), kReload, report(45, W), report(60, W), report(75, W)}},
        {"Wait chosen: asked again once the hang has lasted as long again",
         {kTyped, report(0, W), report(15, W), report(30, A), kWait, report(45, W), report(60, W), report(75, A)}},
        {"an answer with no question is no answer",
         {kReload, kTyped, report(0, W), report(15, W), report(30, A)}},
        {"the renderer answers again: a question ends, the next hang counts afresh",
         {kTyped, report(0, W), report(15, W), report(30, A), kResponsive, report(35, W), report(40, W), report(45, A)}},
        {"the question ends with its hang: reports after the gap ask again",
         {kTyped, report(0, W), report(15, W), report(30, A), report(100, W), report(115, W), report(130, A)}},
        {"a new document has no typed work",
         {kTyped, kNewDocument, report(0, W), report(15, W), report(30, R)}},
        {"typed during the hang's reports: asked", {report(0, W), kTyped, report(15, W), report(30, A)}},
    };
    const auto start = wvs::UnresponsiveRenderer::Clock::now();
    for (const auto& c : cases) {
        wvs::UnresponsiveRenderer renderer;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const HangEvent& e = c.events[i];
            switch (e.kind) {
                case HangEvent::Report:
                    EXPECT_EQ(renderer.reported(start + std::chrono::seconds(e.second)), e.action)
                        << c.name << ", event " << i;
                    break;
                case HangEvent::Typed: renderer.typed(); break;
                case HangEvent::AnswerWait: renderer.answered(false); break;
                case HangEvent::AnswerReload: renderer.answered(true); break;
                case HangEvent::Responsive: renderer.responsive(); break;
                case HangEvent::NewDocument: renderer.documentReplaced(); break;
            }
        }
    }
}

TEST(RecoveryBudget, TryAgainLeadsToTheFailedPageOrElseTheWindowsFirstPage) {
    const wvs::NavigationRule rule(wvs::kHostLocalOrigin.origin);
    const std::string first = "https://app.example/login";
    const struct {
        const char* failed;
        std::string leadsTo;
    } cases[] = {
        {"https://app.example/inbox?draft=1#top", "https://app.example/inbox?draft=1#top"},
        {"http://wvshell.localhost/index.html", "http://wvshell.localhost/index.html"},
        {"", first},                       // the page had no address yet
        {"about:blank", first},            // a popup that never loaded
        {"ABOUT:srcdoc", first},
        {"data:text/html,<p>x", first},   // the rule refuses it at the top level
        {"file:///etc/passwd", first},
        {"javascript:alert(1)", first},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::tryAgainAddress(c.failed, rule, first), c.leadsTo) << c.failed;
}

TEST(FrameRecovery, TheScriptCarriesTheFramesAFrameMayLoadAsALiteralNoneCanEnd) {
    const wvs::NavigationRule rule(wvs::kHostLocalOrigin.origin);
    const std::vector<wvs::FailedFrame> frames = {
        {"pay", "https://pay.example/checkout?a=1&b=</script>"},
        {"", "http://wvshell.localhost/inner.html"},
        {"evil\u2028", "data:text/html,x"},
        // Never into a frame: these stay with the engine's error page.
        {"file", "file:///C:/secret.txt"},
        {"script", "javascript:alert(1)"},
    };
    const auto script = wvs::frameRecoveryScript(frames, rule);
    ASSERT_TRUE(script);
    const std::string template_(wvs::scripts::frameRecovery());
    const auto at = template_.find("@FRAMES@");
    ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(script->starts_with(template_.substr(0, at)));
    const std::string after = template_.substr(at + 8);
    ASSERT_TRUE(script->ends_with(after));
    const std::string literal = script->substr(at, script->size() - at - after.size());
    // Only ASCII: no quote, backslash or line separator of a name or address ends the literal.
    for (char c : literal) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << literal;
    EXPECT_EQ(nlohmann::json::parse(literal),
              (nlohmann::json{{{"name", "pay"}, {"source", "https://pay.example/checkout?a=1&b=</script>"}},
                              {{"name", ""}, {"source", "http://wvshell.localhost/inner.html"}},
                              {{"name", "evil\u2028"}, {"source", "data:text/html,x"}}}));

    EXPECT_FALSE(wvs::frameRecoveryScript({{"file", "file:///C:/secret.txt"}}, rule));
    EXPECT_FALSE(wvs::frameRecoveryScript({}, rule));
}

}  // namespace
