// The waits around a window's page: retrying a failed document, the loading indicator and the
// no-response limit, the patience with a page asked to close, and the clock they run on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/load_retry.hpp"
#include "webview_shell/load_watch.hpp"
#include "webview_shell/page_closing.hpp"
#include "webview_shell/wait_clock.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const Clock::time_point t0 = Clock::time_point{} + 1000s;

Clock::time_point at(double seconds) {
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double secondsOf(std::optional<Clock::time_point> when) {
    return when ? std::chrono::duration<double>(*when - t0).count() : -1;
}

// Retries after a failure: 2 s, then pauses that double up to a minute, each retry failing again.
TEST(LoadRetry, PausesDoubleUpToAMinute) {
    wvs::LoadRetry retry;
    retry.failed(true, at(0));
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const double due = secondsOf(retry.due());
        ASSERT_FALSE(retry.timerFired(at(due - 0.001))) << "early at " << due;
        ASSERT_TRUE(retry.timerFired(at(due)));
        times.push_back(due);
        retry.failed(true, at(due + 0.5));  // the retry fails half a second later
    }
    EXPECT_EQ(times, (std::vector<double>{2, 6.5, 15, 31.5, 64, 124.5, 185, 245.5, 306}));
    // A document that loads ends it; the next failure starts from 2 s again.
    retry.settled();
    EXPECT_FALSE(retry.due());
    retry.failed(true, at(400));
    EXPECT_EQ(secondsOf(retry.due()), 402);
}

TEST(LoadRetry, NetworkAndVisibility) {
    const struct {
        const char* what;
        bool byItself;
        // Events in order: 'n' network back, 'h' hidden, 's' shown, 't' the timer, each at its time.
        std::vector<std::pair<char, double>> events;
        std::string retried;  // for each event: 'r' tried again, '-' not
    } rows[] = {
        {"network back retries at once", true, {{'n', 0.5}, {'n', 0.7}}, "rr"},
        {"hidden: neither the timer nor the network", true, {{'h', 0.1}, {'t', 2}, {'n', 3}, {'t', 10}}, "----"},
        {"shown again after a missed retry", true, {{'h', 0.1}, {'t', 2}, {'s', 30}}, "--r"},
        {"shown again before the retry is due", true, {{'h', 0.1}, {'s', 1}, {'t', 2}}, "--r"},
        {"shown again after the network came back", true, {{'h', 0.1}, {'n', 1}, {'s', 1.5}}, "--r"},
        {"a form is never retried", false, {{'t', 2}, {'n', 3}, {'h', 4}, {'s', 5}}, "----"},
    };
    for (const auto& row : rows) {
        wvs::LoadRetry retry;
        retry.failed(row.byItself, at(0));
        std::string retried;
        for (const auto& [event, when] : row.events) {
            bool now = false;
            if (event == 'n') now = retry.networkBack(at(when));
            if (event == 'h') now = retry.visibilityChanged(false, at(when));
            if (event == 's') now = retry.visibilityChanged(true, at(when));
            if (event == 't') now = retry.timerFired(at(when));
            retried += now ? 'r' : '-';
        }
        EXPECT_EQ(retried, row.retried) << row.what;
        if (!row.byItself) {
            EXPECT_FALSE(retry.due()) << row.what;
        }
    }
    // Nothing to retry: nothing happens.
    wvs::LoadRetry idle;
    EXPECT_FALSE(idle.networkBack(at(1)));
    EXPECT_FALSE(idle.visibilityChanged(true, at(1)));
}

TEST(LoadWatch, IndicatorAfterHalfASecondAndGivingUpAfterAMinute) {
    using Action = wvs::LoadWatch::Action;
    // A fast load: nothing shows.
    wvs::LoadWatch fast;
    fast.started(at(0));
    EXPECT_EQ(secondsOf(fast.due()), 0.5);
    fast.responded();
    fast.painted();
    EXPECT_EQ(fast.fire(at(0.6)), Action::None);
    EXPECT_FALSE(fast.indicatorShown());
    fast.ended();
    EXPECT_FALSE(fast.due());

    // A slow answer: the indicator at 0.5 s, gone at the paint.
    wvs::LoadWatch slow;
    slow.started(at(0));
    EXPECT_EQ(slow.fire(at(0.4)), Action::None);
    EXPECT_EQ(slow.fire(at(0.5)), Action::ShowIndicator);
    EXPECT_TRUE(slow.indicatorShown());
    EXPECT_EQ(secondsOf(slow.due()), 60);
    slow.responded();
    EXPECT_FALSE(slow.due());  // shown, and no limit once answered
    slow.painted();
    EXPECT_FALSE(slow.indicatorShown());

    // No answer at all: given up a minute after the last request (a redirect is a new one).
    wvs::LoadWatch stalled;
    stalled.started(at(0));
    EXPECT_EQ(stalled.fire(at(0.5)), Action::ShowIndicator);
    stalled.redirected(at(10));
    EXPECT_EQ(stalled.fire(at(60)), Action::None);
    EXPECT_EQ(secondsOf(stalled.due()), 70);
    EXPECT_EQ(stalled.fire(at(70)), Action::GiveUp);
    EXPECT_EQ(stalled.fire(at(80)), Action::None);

    // A load that replaces one on its way keeps the indicator's clock.
    wvs::LoadWatch replaced;
    replaced.started(at(0));
    replaced.started(at(0.3));
    EXPECT_EQ(replaced.fire(at(0.5)), Action::ShowIndicator);
    EXPECT_EQ(secondsOf(replaced.due()), 60.3);
}

TEST(PageClosing, ThePageAsksTheUserDecides) {
    using Step = wvs::PageClosing::Step;
    {  // A page without a handler agrees: closed as soon as it says so.
        wvs::PageClosing closing;
        EXPECT_EQ(closing.requested(at(0)), Step::AskPage);
        EXPECT_EQ(secondsOf(closing.due()), 2);
        closing.pageAgreed();
        EXPECT_FALSE(closing.due());
        EXPECT_TRUE(closing.closing());
    }
    {  // Stay keeps the window; a later request asks the page again.
        wvs::PageClosing closing;
        closing.requested(at(0));
        closing.pageAsked();
        EXPECT_FALSE(closing.due());  // the user takes their time
        EXPECT_FALSE(closing.patienceEnded(at(30)));
        EXPECT_EQ(closing.answered(false), Step::Nothing);
        EXPECT_FALSE(closing.closing());
        EXPECT_EQ(closing.requested(at(40)), Step::AskPage);
        closing.pageAsked();
        EXPECT_EQ(closing.answered(true), Step::Close);
    }
    {  // A second request while asked closes: a page cannot trap the user.
        wvs::PageClosing closing;
        closing.requested(at(0));
        closing.pageAsked();
        EXPECT_EQ(closing.requested(at(1)), Step::Close);
    }
    {  // A page that neither answers nor asks within 2 s is closed.
        wvs::PageClosing closing;
        closing.requested(at(0));
        EXPECT_FALSE(closing.patienceEnded(at(1.9)));
        EXPECT_TRUE(closing.patienceEnded(at(2)));
        EXPECT_FALSE(closing.patienceEnded(at(3)));
    }
    {  // A leave question with no close asked (a link, a reload): the answer is the page's alone.
        wvs::PageClosing closing;
        closing.pageAsked();
        EXPECT_EQ(closing.answered(true), Step::Nothing);
        EXPECT_FALSE(closing.closing());
    }
}

TEST(CloseAllowed, OnlyTheUsersCloseOfAWindowThatIsNotClosableIsRefused) {
    using wvs::CloseOrigin;
    const struct {
        bool closable;
        CloseOrigin origin;
        bool allowed;
    } cases[] = {
        {true, CloseOrigin::User, true},     {true, CloseOrigin::Program, true},    {true, CloseOrigin::SessionEnd, true},
        {false, CloseOrigin::User, false},   {false, CloseOrigin::Program, true},   {false, CloseOrigin::SessionEnd, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wvs::closeAllowed(c.closable, c.origin), c.allowed) << c.closable << " " << static_cast<int>(c.origin);
}

// A close while downloads run: 'c' a close request with downloads running, 'n' one with none,
// 'L' the user says close, 'K' keep the window, 'E' the close ended with the window kept (the
// page's Stay). What each step gives: '?' ask, 'g' go on, '-' nothing.
TEST(ClosingWithDownloads, AskedOncePerCloseCancelKeepsTheWindow) {
    using Step = wvs::ClosingWithDownloads::Step;
    const struct {
        const char* what;
        const char* steps;
        const char* got;
    } rows[] = {
        {"nothing running: the close goes on", "n", "g"},
        {"running: asked, and closing goes on", "cL", "?g"},
        {"Cancel keeps the window; the next close asks again", "cKc", "?-?"},
        {"a second request while it asks closes", "cc", "?g"},
        {"agreed once: the rest of the close is not asked again", "cLc", "?gg"},
        {"a close the page kept ends it: the next asks anew", "cLEc", "?g?"},
        {"an answer with no question changes nothing", "Kn", "-g"},
    };
    for (const auto& row : rows) {
        wvs::ClosingWithDownloads closing;
        std::string got;
        for (const char* step = row.steps; *step; ++step) {
            std::optional<Step> answer;
            switch (*step) {
                case 'c': answer = closing.requested(1); break;
                case 'n': answer = closing.requested(0); break;
                case 'L': answer = closing.answered(true); break;
                case 'K': answer = closing.answered(false); break;
                case 'E': closing.closeEnded(); break;
            }
            if (answer) got += *answer == Step::Ask ? '?' : *answer == Step::GoOn ? 'g' : '-';
        }
        EXPECT_EQ(got, row.got) << row.what;
    }
}

TEST(WaitClock, OnlyADevelopmentBuildRunsItFaster) {
    const auto release = std::make_unique<wvs::AppDefinition>();
    const auto development = std::make_unique<wvs::AppDefinition>();
    development->config.build.devTrustedCertificate.emplace();
    EXPECT_FALSE(wvs::developmentTimeScale(*release, "20"));
    EXPECT_EQ(wvs::developmentTimeScale(*development, "20"), 20.0);
    EXPECT_EQ(wvs::developmentTimeScale(*development, "2.5"), 2.5);
    for (const char* bad : {"", "1", "0.5", "-3", "abc", "20x", "1e9", "nan"})
        EXPECT_FALSE(wvs::developmentTimeScale(*development, bad)) << bad;
    EXPECT_FALSE(wvs::developmentTimeScale(*development, nullptr));

    wvs::WaitClock::setSpeed(10);
    const auto before = wvs::WaitClock::now();
    const auto delay = wvs::WaitClock::realDelay(before + 60s);
    EXPECT_GE(delay.count(), 5900);
    EXPECT_LE(delay.count(), 6001);
    EXPECT_EQ(wvs::WaitClock::realDelay(before - 1s).count(), 0);
    wvs::WaitClock::setSpeed(1);
}

}  // namespace
