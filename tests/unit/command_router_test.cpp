#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "norvalis/asset_bundle.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/opener.hpp"
#include "webview_shell/platform.hpp"

namespace {

// A desktop with no windows and no effects: the router's own behaviour is what is tested here.
class NoDesktop : public wvs::Platform {
public:
    std::vector<std::string> windowLabels() const override { return {}; }
    std::optional<wvs::WindowState> windowState(std::string_view) const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> currentMonitor(std::string_view) const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> primaryMonitor() const override { return std::nullopt; }
    std::optional<wvs::MonitorInfo> monitorFromPoint(double, double) const override { return std::nullopt; }
    std::vector<wvs::MonitorInfo> monitors() const override { return {}; }
    std::optional<std::pair<double, double>> cursorPosition() const override { return std::nullopt; }
    bool toggleMaximize(std::string_view) override { return false; }
    bool toggleDevtools(std::string_view) override { return false; }
    void evaluateScript(std::string_view, const std::string&) override {}
    std::optional<std::filesystem::path> userFolder(std::string_view) const override { return std::nullopt; }
    void openWithDefaultHandlerAsync(std::string_view, OpenDone done) override { done({}); }
    void revealItemsInFolderAsync(const std::filesystem::path&, std::span<const std::filesystem::path>,
                                  RevealDone done) override {
        done({});
    }
    std::expected<wvs::DecodedImage, std::string> decodeImage(std::span<const std::uint8_t>) const override {
        return std::unexpected("no images here");
    }
};

// Handlers that throw, as a faulty plug-in or application command would.
class ThrowingOpener final : public wvs::Plugin {
public:
    std::string_view name() const override { return "opener"; }
    bool handle(std::string_view, wvs::CommandCall&, wvs::PluginContext&) override {
        throw std::runtime_error("the opener fell over");
    }
};

class ThrowingDispatcher final : public wvs::Dispatcher {
public:
    bool dispatch(wvs::CommandCall&) override { throw 42; }
};

const wvs::AppDefinition& definition() {
    static const wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    return app;
}

// A handler that throws has still handled its call: it is answered once with an error text, and
// the router goes on answering later calls.
TEST(CommandRouter, ThrowingHandlersAnswerWithAnErrorText) {
    wvs::ShellConfig config;
    config.addPlugin(std::make_unique<ThrowingOpener>());
    config.setDispatcher(std::make_unique<ThrowingDispatcher>());
    NoDesktop desktop;
    wvs::CommandRouter router(definition(), config, desktop);

    const struct {
        const char* command;
        bool ok;
        std::string answer;
    } rows[] = {
        {"plugin:opener|open_url", false, "Command plugin:opener|open_url failed: the opener fell over"},
        {"greet", false, "Command greet failed: an exception that is not a std::exception"},
        {"plugin:app|version", true, "0.1.0"},
    };
    for (const auto& row : rows) {
        int answers = 0;
        std::optional<wvs::CallResult> result;
        router.route(wvs::CommandCall{
            .command = row.command,
            .arguments = nlohmann::json{{"url", "https://example.com/"}},
            .caller = {"main", "main", std::string(wvs::kSchemeLocalOrigin.origin), true},
            .grants = {},
            .responder = wvs::Responder([&](wvs::CallResult r) {
                ++answers;
                result = std::move(r);
            }),
        });
        EXPECT_EQ(answers, 1) << row.command;
        ASSERT_TRUE(result) << row.command;
        EXPECT_EQ(result->ok, row.ok) << row.command;
        EXPECT_EQ(result->value, row.answer) << row.command;
    }
}

// What a request costs follows what its caller may do: without the key it is dropped unanswered,
// and a caller that may not call the command is refused before its body is read, however big or
// deeply nested that is; only an admitted call's body is read and parsed.
TEST(CommandRouter, ARefusedCallIsAnsweredWithoutItsBodyBeingRead) {
    wvs::ShellConfig config;
    NoDesktop desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    const std::string key = "00112233445566778899aabbccddeeff";
    const wvs::CallerInfo local{"main", "main", std::string(wvs::kSchemeLocalOrigin.origin), true};
    const wvs::CallerInfo hosted{"main", "main", "https://app.example.com", false};
    const std::string deep(wvs::kMaxJsonDepth + 1, '[');
    const struct {
        const char* what;
        std::string request;
        wvs::CallerInfo caller;
        std::string body;
        int reads;                        // of the body
        std::optional<std::string> answer;  // none: dropped
    } rows[] = {
        {"hosted", "/plugin%3Aapp%7Cversion?key=" + key + "&kind=json", hosted, deep, 0,
         R"({"err":"Command plugin:app|version not allowed by ACL"})"},
        {"hosted, own command", "/greet?key=" + key + "&kind=json", hosted, deep, 0,
         R"({"err":"Command greet not allowed by ACL"})"},
        {"no key", "/plugin%3Aapp%7Cversion?kind=json", local, "{}", 0, std::nullopt},
        {"unknown kind", "/plugin%3Aapp%7Cversion?key=" + key + "&kind=xml", local, "{}", 0,
         R"({"err":"unknown payload kind"})"},
        {"local", "/plugin%3Aapp%7Cversion?key=" + key + "&kind=json", local, "{}", 1, R"({"ok":"0.1.0"})"},
        {"local, too deep", "/plugin%3Aapp%7Cversion?key=" + key + "&kind=json", local, deep, 1,
         R"({"err":"JSON nested deeper than 128 levels"})"},
    };
    for (const auto& row : rows) {
        int reads = 0;
        std::optional<std::string> answer;
        const bool taken = router.take(
            row.request, key, row.caller,
            [&](std::size_t limit) {
                ++reads;
                EXPECT_EQ(limit, wvs::kMaxBodyBytes) << row.what;
                return std::vector<std::uint8_t>(row.body.begin(), row.body.end());
            },
            wvs::Responder([&](wvs::CallResult result) { answer = wvs::encodeAnswer(result); }));
        EXPECT_EQ(taken, row.answer.has_value()) << row.what;
        EXPECT_EQ(reads, row.reads) << row.what;
        EXPECT_EQ(answer, row.answer) << row.what;
    }
}

// A plug-in whose answer comes from another process later: it takes over the responder.
class LaterOpener final : public wvs::Plugin {
public:
    std::string_view name() const override { return "opener"; }
    bool handle(std::string_view, wvs::CommandCall& call, wvs::PluginContext&) override {
        later = call.responder.defer();
        return true;
    }
    wvs::Responder later;
};

wvs::CommandCall localCall(const char* command, nlohmann::json arguments, std::vector<wvs::CallResult>& answers) {
    return wvs::CommandCall{
        .command = command,
        .arguments = std::move(arguments),
        .caller = {"main", "main", std::string(wvs::kSchemeLocalOrigin.origin), true},
        .grants = {},
        .responder = wvs::Responder([&answers](wvs::CallResult r) { answers.push_back(std::move(r)); }),
    };
}

TEST(CommandRouter, DeferredAnswerComesOnceAndOnlyFromThePlugin) {
    wvs::ShellConfig config;
    auto plugin = std::make_unique<LaterOpener>();
    LaterOpener& opener = *plugin;
    config.addPlugin(std::move(plugin));
    NoDesktop desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    std::vector<wvs::CallResult> answers;
    router.route(localCall("plugin:opener|reveal_item_in_dir", nlohmann::json{{"paths", {"/tmp/a"}}}, answers));
    EXPECT_TRUE(answers.empty()) << "answered before the plug-in did";
    opener.later.succeed(nullptr);
    opener.later.fail("too late");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
}

// Whatever happens to a responder, its call gets one answer, and one left unanswered (dropped by a
// handler, or by a deferred answer that never came) says so; only a dropped call gets none.
TEST(Responder, EveryCallIsAnsweredOnceUnlessDroppedOnPurpose) {
    static_assert(!std::is_copy_constructible_v<wvs::Responder> && !std::is_copy_assignable_v<wvs::Responder>);
    const std::string ended(wvs::kEndedWithoutAnswer);
    const struct {
        const char* what;
        std::function<void(wvs::Responder&)> act;
        std::vector<std::string> answers;  // "ok" or the error text
    } rows[] = {
        {"left unanswered", [](wvs::Responder&) {}, {ended}},
        {"answered", [](wvs::Responder& r) { r.succeed(1); }, {"ok"}},
        {"answered twice", [](wvs::Responder& r) { r.fail("first"); r.succeed(2); }, {"first"}},
        {"moved away and both gone", [](wvs::Responder& r) { wvs::Responder other = std::move(r); }, {ended}},
        {"moved onto an unanswered one", [](wvs::Responder& r) { wvs::Responder other; other = std::move(r); }, {ended}},
        {"deferred, never answered", [](wvs::Responder& r) { auto later = r.defer(); }, {ended}},
        {"deferred and answered", [](wvs::Responder& r) { r.defer().succeed(3); }, {"ok"}},
        {"dropped", [](wvs::Responder& r) { r.drop(); }, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> answers;
        {
            wvs::Responder responder([&answers](wvs::CallResult r) {
                answers.push_back(r.ok ? "ok" : r.value.get<std::string>());
            });
            row.act(responder);
        }
        EXPECT_EQ(answers, row.answers) << row.what;
    }
}

// A file manager that answers when the test says so, as one over the session bus does.
class SlowFileManager final : public NoDesktop {
public:
    void revealItemsInFolderAsync(const std::filesystem::path&, std::span<const std::filesystem::path>,
                                  RevealDone done) override {
        pending.push_back(std::move(done));
    }
    std::vector<RevealDone> pending;
};

// The opener answers a reveal once the file manager has answered for every folder, and not before.
TEST(CommandRouter, RevealIsAnsweredWhenTheFileManagerIs) {
    wvs::ShellConfig config;
    config.addPlugin(std::make_unique<wvs::ExternalOpener>(wvs::ExternalOpener::Options{}));
    SlowFileManager desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    std::vector<wvs::CallResult> answers;
    router.route(localCall("plugin:opener|reveal_item_in_dir", nlohmann::json{{"paths", {"/tmp/a", "/var/b"}}}, answers));
    ASSERT_EQ(desktop.pending.size(), 1u);
    EXPECT_TRUE(answers.empty()) << "answered before the file manager did";
    // The answer may ask for the next folder, so it is taken out of the list before it runs.
    const auto answer = [&desktop](std::size_t i) { auto done = std::move(desktop.pending[i]); done({}); };
    answer(0);
    ASSERT_EQ(desktop.pending.size(), 2u);
    EXPECT_TRUE(answers.empty());
    answer(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok) << answers[0].value.dump();
}

// Scripts the router has the desktop run, by web view, on a desktop with one window, "main".
class ScriptLog final : public NoDesktop {
public:
    std::vector<std::string> windowLabels() const override { return {"main"}; }
    void evaluateScript(std::string_view label, const std::string& script) override {
        scripts.emplace_back(std::string(label), script);
    }
    std::vector<std::pair<std::string, std::string>> scripts;
};

// Listeners belong to the document that registered them: once another document replaced it in
// the web view, events are no longer sent there for them.
TEST(CommandRouter, ListenersEndWithTheirDocument) {
    wvs::ShellConfig config;
    ScriptLog desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    std::vector<wvs::CallResult> answers;
    router.route(localCall("plugin:event|listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}, answers));
    router.route(localCall("plugin:event|emit", {{"event", "ping"}, {"payload", 1}}, answers));
    for (const auto& answer : answers) ASSERT_TRUE(answer.ok) << answer.value.dump();
    ASSERT_EQ(desktop.scripts.size(), 1u);
    EXPECT_EQ(desktop.scripts[0].first, "main");

    router.documentReplaced("other");  // another web view's document: ours keep listening
    router.route(localCall("plugin:event|emit", {{"event", "ping"}, {"payload", 2}}, answers));
    EXPECT_EQ(desktop.scripts.size(), 2u);

    router.documentReplaced("main");
    router.route(localCall("plugin:event|emit", {{"event", "ping"}, {"payload", 3}}, answers));
    EXPECT_EQ(desktop.scripts.size(), 2u);
    for (const auto& answer : answers) EXPECT_TRUE(answer.ok) << answer.value.dump();
}

// The shell's own events (files dropped on a window ...) reach the listeners of the web view they
// are meant for, as an event emitted by a page would, and no other web view.
TEST(CommandRouter, ShellEventsReachTheListenersOfTheirWebViewOnly) {
    wvs::ShellConfig config;
    ScriptLog desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    std::vector<wvs::CallResult> answers;
    router.route(localCall("plugin:event|listen", {{"event", "drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 1u}}, answers));
    router.route(localCall("plugin:event|listen", {{"event", "drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 2u}}, answers));
    for (const auto& answer : answers) ASSERT_TRUE(answer.ok) << answer.value.dump();

    const nlohmann::json payload{{"paths", {"C:\\a b.txt", "/tmp/\u00e9"}}, {"position", {{"x", 3}, {"y", 4}}}};
    router.emitEvent("main", "drag-drop", payload);
    ASSERT_EQ(desktop.scripts.size(), 1u) << "once per web view, however many listeners it has";
    EXPECT_EQ(desktop.scripts[0].first, "main");
    const std::string& script = desktop.scripts[0].second;
    const std::string prefix = "window.__WEBVIEW_SHELL_IPC__&&window.__WEBVIEW_SHELL_IPC__.deliver(";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(")")) << script;
    EXPECT_EQ(nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)),
              (nlohmann::json{{"event", "drag-drop"}, {"payload", payload}}));

    router.emitEvent("main", "drag-enter", nullptr);          // no listener for it
    router.emitEvent("main-popup-1", "drag-drop", payload);   // another web view
    router.documentReplaced("main");
    router.emitEvent("main", "drag-drop", payload);           // the listening document is gone
    EXPECT_EQ(desktop.scripts.size(), 1u);
}

// A current folder that was removed while the program runs cannot be resolved against: the call
// says so instead of answering a path under "". A list with an absolute part does not need it.
TEST(CommandRouter, PathResolveSaysWhenTheCurrentFolderIsGone) {
    namespace fs = std::filesystem;
    struct BackAfterwards {
        fs::path folder = fs::current_path();
        ~BackAfterwards() { fs::current_path(folder); }
    } back;
    const fs::path gone = fs::temp_directory_path() / ("norvalis-gone-" + std::to_string(::getpid()));
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);

    wvs::ShellConfig config;
    NoDesktop desktop;
    wvs::CommandRouter router(definition(), config, desktop);
    std::vector<wvs::CallResult> answers;
    router.route(localCall("plugin:path|resolve", {{"paths", {"a", "b"}}}, answers));
    router.route(localCall("plugin:path|resolve", {{"paths", {"a", "/srv", "b"}}}, answers));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].ok) << answers[0].value.dump();
    EXPECT_NE(answers[0].value.dump().find("the current folder cannot be read"), std::string::npos)
        << answers[0].value.dump();
    ASSERT_TRUE(answers[1].ok) << answers[1].value.dump();
    EXPECT_EQ(answers[1].value, "/srv/b");
}

}  // namespace
