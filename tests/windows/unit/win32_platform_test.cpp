// The Win32 answers to plug-ins: a real window's state, monitors, folders and image decoding.
#include "win32/win32.hpp"

#include <gtest/gtest.h>

#include "norvalis/definition.hpp"
#include "win32/dpi_awareness.hpp"
#include "win32/shell_window.hpp"
#include "win32/win32_platform.hpp"

namespace {

// A page-less web view: a plain child window, so that a real ShellWindow can be made.
class BlankView final : public wvs::win32::WebView {
public:
    // The overrides that do nothing are enough for a window to be built around this view; those
    // that record let a test compare exactly what reached it.
    void setBounds(const RECT&) override {}
    void focus() override {}
    void evaluateScript(const std::string& script) override { scripts.push_back(script); }
    void postMessage(const std::string& json) override { messages.push_back(json); }
    // Returning false here is what makes toggleDevtools("main") report false further down.
    bool openDevTools() override { return false; }
    std::vector<std::string> scripts, messages;
};

// Takes the place of a browser engine: preparing succeeds at once and creating hands out a
// BlankView, so the window under test is real while no browser is started.
class BlankEngine final : public wvs::win32::Engine {
public:
    std::expected<void, std::string> prepare(const wvs::win32::WebViewRequest&) override { return {}; }
    std::expected<std::unique_ptr<wvs::win32::WebView>, std::string> create(
        HWND, const wvs::win32::WebViewRequest&) override {
        auto view = std::make_unique<BlankView>();
        // The raw pointer has to be taken before the return moves ownership to the caller. It
        // stays usable only while that new owner keeps the view alive.
        created = view.get();
        return view;
    }
    // Null until create has run, and then the latest view only. The test reads it after
    // ShellWindow::create has succeeded.
    BlankView* created = nullptr;
};

TEST(Win32Platform, ReportsARealWindowByItsLabel) {
    wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    wvs::WindowDefinition definition = norvalis::mainWindowDefinition();
    definition.focus = false;
    const wvs::win32::WebViewRequest request{.app = app, .window = definition, .profileFolder = {}, .browserArguments = {}};
    BlankEngine engine;
    auto window = wvs::win32::ShellWindow::create(request, engine, [] {});
    ASSERT_TRUE(window) << window.error();
    std::vector<std::unique_ptr<wvs::win32::ShellWindow>> windows;
    // Moving out of the result leaves a null pointer in window, so from here on the window is
    // reached through windows[0].
    windows.push_back(std::move(*window));
    wvs::win32::Win32Platform platform(windows);

    EXPECT_EQ(platform.windowLabels(), std::vector<std::string>{"main"});
    EXPECT_FALSE(platform.windowState("Main")) << "labels are matched exactly";
    auto state = platform.windowState("main");
    ASSERT_TRUE(state);
    // The expected client size is in physical pixels, so it depends on the scale of the monitor
    // the window landed on. At a scale of 1.5, 1280 by 800 becomes 1920 by 1200; the cast drops
    // any fraction.
    const double scale = wvs::win32::windowScale(windows[0]->handle());
    EXPECT_EQ(state->title, "Norvalis");
    EXPECT_EQ(state->inner.width, static_cast<std::int32_t>(1280 * scale));
    EXPECT_EQ(state->inner.height, static_cast<std::int32_t>(800 * scale));
    EXPECT_GT(state->outer.width, state->inner.width) << "the frame is outside the client area";
    // Equality is allowed for the left edge, while the width above must be strictly greater.
    EXPECT_GE(state->inner.x, state->outer.x);
    EXPECT_TRUE(state->decorated && state->resizable && state->maximizable && state->minimizable && state->closable);
    EXPECT_TRUE(state->visible && state->enabled);
    EXPECT_FALSE(state->maximized || state->minimized || state->fullscreen || state->alwaysOnTop);

    // The result says whether the label was found, not which state the window ended in: the second
    // toggle also returns true although it restores the window. An unknown label gives false.
    EXPECT_TRUE(platform.toggleMaximize("main"));
    EXPECT_TRUE(platform.windowState("main")->maximized);
    EXPECT_TRUE(platform.toggleMaximize("main"));
    EXPECT_FALSE(platform.windowState("main")->maximized);
    EXPECT_FALSE(platform.toggleMaximize("other"));

    platform.evaluateScript("main", "1 + 1");
    // A script for an unknown label is dropped silently. Comparing the whole vector below proves
    // both that the first script arrived and that this one did not reach the only view.
    platform.evaluateScript("other", "2 + 2");
    EXPECT_EQ(engine.created->scripts, std::vector<std::string>{"1 + 1"});
    // Shell events go as messages, which the engine gives only to the document they were sent to.
    platform.deliverEvent("main", {{"event", "drag-drop"}, {"payload", {{"paths", {"C:\\a"}}}}});
    platform.deliverEvent("other", {{"event", "drag-drop"}, {"payload", nullptr}});
    // The path holds a single backslash in memory. JSON escapes it, so the raw string literal
    // shows two. One element also means the event for "other" was not delivered here.
    EXPECT_EQ(engine.created->messages, std::vector<std::string>{R"({"event":"drag-drop","payload":{"paths":["C:\\a"]}})"});
    // Still the one script from before, so neither event was run as script.
    EXPECT_EQ(engine.created->scripts.size(), 1u);
    EXPECT_FALSE(platform.toggleDevtools("main")) << "the window's view offers none";

    auto monitor = platform.currentMonitor("main");
    ASSERT_TRUE(monitor);
    EXPECT_FALSE(platform.currentMonitor("other"));
}

// The window list is empty on purpose: monitors, cursor and folders must be answered without any
// window to start from.
TEST(Win32Platform, MonitorsCursorAndFolders) {
    std::vector<std::unique_ptr<wvs::win32::ShellWindow>> none;
    wvs::win32::Win32Platform platform(none);
    const auto monitors = platform.monitors();
    ASSERT_FALSE(monitors.empty());
    auto primary = platform.primaryMonitor();
    ASSERT_TRUE(primary);
    // Windows places the origin of the virtual screen at the top left corner of the primary
    // monitor, so these zeros hold for any arrangement; other monitors may have negative
    // coordinates.
    EXPECT_EQ(primary->rect.x, 0);
    EXPECT_EQ(primary->rect.y, 0);
    EXPECT_GT(primary->rect.width, 0);
    EXPECT_GT(primary->scale, 0.0);
    EXPECT_TRUE(primary->name && !primary->name->empty());
    EXPECT_TRUE(platform.monitorFromPoint(1, 1));
    // A point outside every monitor must give nothing rather than the nearest monitor.
    EXPECT_FALSE(platform.monitorFromPoint(-100000, -100000));
    EXPECT_TRUE(platform.cursorPosition());

    for (const char* name : {"home", "temp", "desktop", "document"}) {
        auto folder = platform.userFolder(name);
        // The folder is dereferenced on the next line, so a missing one has to end the test here.
        ASSERT_TRUE(folder) << name;
        EXPECT_TRUE(folder->is_absolute()) << name;
    }
    EXPECT_FALSE(platform.userFolder("nowhere"));
}

TEST(Win32Platform, DecodesImagesThroughTheSystemsImagingComponent) {
    // A 2x1 PNG: one opaque red pixel, then a half-transparent blue one.
    const std::uint8_t png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
        0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
        0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    auto image = wvs::win32::decodeImageWithWic(png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    // Two pixels of four bytes each. The second keeps its full blue of 255 beside an alpha of 128;
    // premultiplied output would hold about 128 for blue instead.
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128})) << "straight alpha, RGBA order";

    // The first nine bytes of the image above: a valid beginning alone must not count as an image.
    const std::uint8_t truncated[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00};
    const std::uint8_t text[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(wvs::win32::decodeImageWithWic(truncated));
    EXPECT_FALSE(wvs::win32::decodeImageWithWic(text));
    // Empty input has to come back as an error too, not as an image of zero size.
    EXPECT_FALSE(wvs::win32::decodeImageWithWic({}));
}

}  // namespace
