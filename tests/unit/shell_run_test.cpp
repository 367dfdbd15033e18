// The run loop's bookkeeping, the profile folder and the page scripts, as both backends use them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "webview_shell/already_running.hpp"
#include "webview_shell/page_scripts.hpp"
#include "webview_shell/shell.hpp"
#include "webview_shell/shell_run.hpp"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// These tests call the shell's platform-neutral helpers directly with plain values, so no window
// or web view is opened. The definitions come from appWith, and lambdas take the place of the
// backend's window maker and of its quit call. CountingAssets finds nothing and only counts its
// setup calls, in an int that belongs to the test. The count can therefore still be read after the
// provider has been moved into a definition. The profile test works on real folders under the
// temporary directory.
class CountingAssets final : public wvs::AssetProvider {
public:
    explicit CountingAssets(int& setups) : setups_(setups) {}
    void setup() override { ++setups_; }
    std::optional<std::vector<std::uint8_t>> find(std::string_view) const override { return std::nullopt; }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }

private:
    int& setups_;
};

// Fills in only the label and the start flag. Everything else keeps its default, so a test that
// needs an identifier, assets or scripts sets them afterwards.
wvs::AppDefinition appWith(std::vector<std::pair<std::string, bool>> windows) {
    wvs::AppDefinition app;
    for (auto& [label, atStart] : windows) {
        wvs::WindowDefinition window;
        window.label = label;
        window.createAtStart = atStart;
        app.config.app.windows.push_back(window);
    }
    return app;
}

// Windows made at start are counted; the loop ends after the last one closes, or at once when
// none was made; the first failure is kept and ends the loop.
TEST(ShellRun, CountsWindowsAndEndsOnTheLastClose) {
    int quits = 0, setups = 0;
    std::vector<std::string> made;
    wvs::AppDefinition app = appWith({{"main", true}, {"later", false}, {"second", true}});
    app.assets = std::make_unique<CountingAssets>(setups);
    // All three runs below add to the same counter, so the expected values are running totals: 1,
    // then 2, then 3.
    wvs::ShellRun run([&] { ++quits; });
    ASSERT_TRUE(run.createStartWindows(app, [&](const wvs::WindowDefinition& d) -> std::expected<void, std::string> {
        made.push_back(d.label);
        return {};
    }));
    EXPECT_THAT(made, ElementsAre("main", "second"));
    EXPECT_EQ(setups, 1);
    // Two windows were made, so the first close leaves one open and must not quit.
    run.windowClosed();
    EXPECT_EQ(quits, 0);
    run.windowClosed();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(run.failure());

    // No window will ever close here, so createStartWindows itself has to quit; otherwise the loop
    // would wait forever.
    wvs::ShellRun none([&] { ++quits; });
    ASSERT_TRUE(none.createStartWindows(appWith({{"later", false}}), [](const wvs::WindowDefinition&) {
        return std::expected<void, std::string>{};
    }));
    EXPECT_EQ(quits, 2);

    // The first window succeeds and the second fails, and the maker's error comes back unchanged
    // as the result.
    wvs::ShellRun failing([&] { ++quits; });
    auto result = failing.createStartWindows(appWith({{"main", true}, {"second", true}}), [](const wvs::WindowDefinition& d) {
        return d.label == "main" ? std::expected<void, std::string>{} : std::unexpected("no display");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no display");
    // The kept failure is this one and not "no display", so createStartWindows returns its error
    // without recording it; recording is left to the caller. The later fail neither replaces the
    // text nor quits a second time.
    failing.fail(wvs::webViewCreationFailure("first"));
    failing.fail("second");
    EXPECT_EQ(failing.failure(), "error encountered during webview creation: first");
    EXPECT_EQ(quits, 3);
}

TEST(ShellRun, EndRunReportsTheFailureAndAnswers101) {
    EXPECT_EQ(wvs::endRun(std::nullopt), 0);
    testing::internal::CaptureStderr();
    // The report names this test file, so the location is that of endRun's caller. Line and column
    // are matched loosely because edits move them.
    EXPECT_EQ(wvs::endRun(std::string("input/output error")), 101);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, testing::MatchesRegex("thread '[^']+' failed at tests/unit/shell_run_test.cpp:[0-9]+:[0-9]+:\n"
                                              "Failed to setup app: input/output error\n"));
}

TEST(ProfileFolder, MadeWithItsParentsReusedOrReported) {
    // The process id keeps test processes running at the same time apart, and the removal clears
    // what an earlier run with the same id left behind.
    const auto root = std::filesystem::temp_directory_path() / ("wvs-profile-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    wvs::AppDefinition app = appWith({{"main", true}});
    app.config.identifier = "com.example.app";
    const wvs::WindowDefinition& window = app.config.app.windows[0];

    // The result has two layers: the outer one tells whether preparing failed, the inner one
    // whether there is a folder at all. Neither root nor its data folder exists yet, so the
    // parents must be made too.
    auto made = wvs::prepareProfileFolder(wvs::KnownFolders{.roamingData = {}, .localData = root / "data", .cache = {}}, app, window);
    ASSERT_TRUE(made);
    ASSERT_TRUE(*made);
    EXPECT_TRUE(std::filesystem::is_directory(**made));
    EXPECT_EQ(made->value().filename(), "com.example.app");
    EXPECT_TRUE(wvs::prepareProfileFolder(wvs::KnownFolders{.roamingData = {}, .localData = root / "data", .cache = {}}, app, window));

    // The window's own folder is enough by itself: no known folder is given here.
    wvs::WindowDefinition own = window;
    own.dataDirectory = root / "own" / "profile";
    EXPECT_EQ(wvs::prepareProfileFolder(wvs::KnownFolders{}, app, own).value(), own.dataDirectory);

    // With neither a known folder nor one of its own, the window gets no folder, and that is not
    // an error.
    auto none = wvs::prepareProfileFolder(wvs::KnownFolders{}, app, window);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // A private window keeps nothing: no folder is made for it, its own named one included.
    wvs::WindowDefinition privateWindow = own;
    privateWindow.incognito = true;
    // A fresh path, because the folder copied from own already exists and could not show that
    // nothing was made.
    privateWindow.dataDirectory = root / "private";
    auto nothing = wvs::prepareProfileFolder(wvs::KnownFolders{.roamingData = {}, .localData = root / "data", .cache = {}}, app, privateWindow);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_FALSE(std::filesystem::exists(root / "private"));

    // A plain file in the folder's place makes creation fail. Only the start of the message is
    // compared, since the system's reason follows it.
    std::ofstream(root / "file") << "x";
    own.dataDirectory = root / "file";
    auto blocked = wvs::prepareProfileFolder(wvs::KnownFolders{}, app, own);
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error(), HasSubstr("input/output error: cannot create the web view's profile folder \"" +
                                           (root / "file").string() + "\": "));
    std::filesystem::remove_all(root);
}

// The key and the label go in as script literals: a label cannot end the string or the script.
TEST(PageScripts, BridgeScriptFilledAndFirst) {
    const std::string bootstrap = "(function (key, label) {})(@KEY@, @WINDOW_LABEL@);";
    EXPECT_EQ(wvs::fillBridgeScript(bootstrap, "00ff", "main"), R"((function (key, label) {})("00ff", "main");)");
    // The expected text is a raw string, so its backslashes are real characters: the label's quote
    // comes out as a backslash and a quote, and the accented letter as a six-character ASCII
    // escape.
    EXPECT_EQ(wvs::fillBridgeScript(bootstrap, "00", "a\"</script>\u00e9"),
              R"((function (key, label) {})("00", "a\"</script>\u00e9");)");

    wvs::AppDefinition app = appWith({{"main", true}});
    static constexpr std::string_view kGlobal = "global();";
    app.globalScripts = std::vector<std::string_view>{kGlobal};
    app.config.app.withGlobalScriptInterface = true;
    wvs::ShellConfig config;
    EXPECT_THAT(wvs::documentScriptsFor(bootstrap, "00", "main", app, config),
                ElementsAre(R"((function (key, label) {})("00", "main");)", "global();"));
    // The global script is still listed in the definition, but with the flag off only the bridge
    // script remains.
    app.config.app.withGlobalScriptInterface = false;
    EXPECT_EQ(wvs::documentScriptsFor(bootstrap, "00", "main", app, config).size(), 1u);
}

// One text on both platforms, in the dialog and the start-up failure: whose it is, the process
// holding the profile where the platform can tell, and what the user can do.
TEST(AlreadyRunning, OneMessageNamingTheProgramAndTheHolderWhereKnown) {
    EXPECT_EQ(wvs::alreadyRunningMessage("Mail", std::nullopt),
              "Mail is already running but is not responding. It may be busy, or open in another session of this "
              "user. Wait for it, or close it, then start Mail again.");
    EXPECT_THAT(wvs::alreadyRunningMessage("Mail", 4242), ::testing::StartsWith("Mail is already running (process 4242) but"));
}

}  // namespace
