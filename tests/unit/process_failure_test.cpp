/*
 * Covers what happens when a page's renderer hangs or a frame fails to load. The first test
 * replays timed hang reports against a fresh UnresponsiveRenderer and checks the action returned
 * for each. The second builds the frame recovery script and cuts out the part that replaced the
 * template's placeholder, to check which frames it carries and how they are escaped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/frame_recovery.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/unresponsive_renderer.hpp"

namespace {

using namespace std::chrono_literals;
using Action = wvs::UnresponsiveRenderer::Action;

// Reports at the given seconds after the start, and what the page gets at each.
TEST(UnresponsiveRenderer, APageIsReloadedOnceItsHangPersistsAndOncePerHang) {
    // Seconds and actions run in parallel, one action per report. Reports 15 s apart add up to one
    // hang, while a gap of 61 s starts the count again.
    const struct {
        const char* name;
        std::vector<int> seconds;
        std::vector<Action> actions;
    } cases[] = {
        {"a pause the renderer comes out of", {0, 15}, {Action::Wait, Action::Wait}},
        {"a hang that lasts: reloaded at its third report, never again while it lasts",
         {0, 15, 30, 45, 60, 75}, {Action::Wait, Action::Wait, Action::Reload, Action::Wait, Action::Wait, Action::Wait}},
        {"reports a minute apart are separate pauses", {0, 61, 122, 183}, {Action::Wait, Action::Wait, Action::Wait, Action::Wait}},
        {"a later hang is reloaded again",
         {0, 15, 30, 200, 215, 230}, {Action::Wait, Action::Wait, Action::Reload, Action::Wait, Action::Wait, Action::Reload}},
        // The engine reports "every few seconds": a faster pace changes nothing.
        {"reports close together", {0, 1, 2, 3}, {Action::Wait, Action::Wait, Action::Reload, Action::Wait}},
    };
    const auto start = wvs::UnresponsiveRenderer::Clock::now();
    for (const auto& c : cases) {
        // A new object for each case, because the count and the reload already made carry over
        // from report to report.
        wvs::UnresponsiveRenderer renderer;
        for (std::size_t i = 0; i < c.seconds.size(); ++i)
            EXPECT_EQ(renderer.reported(start + std::chrono::seconds(c.seconds[i])), c.actions[i]) << c.name << ", report " << i;
    }
}

TEST(FrameRecovery, TheScriptCarriesTheFramesAFrameMayLoadAsALiteralNoneCanEnd) {
    const wvs::NavigationRule rule(wvs::kHostLocalOrigin.origin);
    // The list mixes frames that may be loaded again with two that may not, and the accepted ones
    // must keep their order.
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
    // 8 is the length of "@FRAMES@", so this is the template's text after the placeholder.
    const std::string after = template_.substr(at + 8);
    ASSERT_TRUE(script->ends_with(after));
    // What remains between the template's two unchanged parts is the literal put in place of the
    // placeholder.
    const std::string literal = script->substr(at, script->size() - at - after.size());
    // Only ASCII: no quote, backslash or line separator of a name or address ends the literal.
    for (char c : literal) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << literal;
    // Parsing restores the closing script tag and the line separator, so the escaping loses
    // nothing; the file and javascript frames are gone.
    EXPECT_EQ(nlohmann::json::parse(literal),
              (nlohmann::json{{{"name", "pay"}, {"source", "https://pay.example/checkout?a=1&b=</script>"}},
                              {{"name", ""}, {"source", "http://wvshell.localhost/inner.html"}},
                              {{"name", "evil\u2028"}, {"source", "data:text/html,x"}}}));

    // With no frame left after filtering there is no script at all, just as for an empty list.
    EXPECT_FALSE(wvs::frameRecoveryScript({{"file", "file:///C:/secret.txt"}}, rule));
    EXPECT_FALSE(wvs::frameRecoveryScript({}, rule));
}

}  // namespace
