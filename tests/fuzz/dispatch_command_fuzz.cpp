// The program's own command and the whole router behind the bridge, with arbitrary arguments.
//
// The first byte picks the way in:
//   0  dispatchCommand with arguments built from the input (any JSON shape, any string bytes)
//   1  dispatchCommand with the rest as the body: parsed JSON when it parses, else a raw body
//   2  a sequence of calls through CommandRouter with the program's definition, its opener and
//      dispatcher, from local and remote callers, over a platform that records what it is asked

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "norvalis/asset_bundle.hpp"
#include "norvalis/definition.hpp"
#include "norvalis/dispatch_command.hpp"
#include "norvalis/greet.hpp"
#include "webview_shell/access_check.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/json_describe.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/opener.hpp"
#include "webview_shell/platform.hpp"

namespace {

using nlohmann::json;

// ---- building values from the input -----------------------------------------------------------

constexpr std::array<std::string_view, 24> kArgumentNames = {
    "name", "url", "path", "with", "paths", "event", "handler", "eventId", "target", "payload", "rid", "rgba",
    "width", "height", "bytes", "label", "directory", "x", "y", "value", "size", "position", "title", "theme"};

// Declared ahead because fuzzedValue and fuzzedObject call each other. Here depth is the nesting
// left to the object's values, the object itself not counted.
json fuzzedObject(FuzzedDataProvider& in, int depth);

// Recursion ends because the two nesting choices, 8 and 9, are drawn only while depth is above
// zero, and both pass on depth - 1. From depth 3 a value nests at most three levels. Once the
// input is used up the provider returns the lowest choice, so the value is null.
json fuzzedValue(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 9 : 7)) {
        case 0: return nullptr;
        case 1: return in.ConsumeBool();
        case 2: return in.ConsumeIntegral<std::int64_t>();
        case 3: return in.ConsumeIntegral<std::uint64_t>();
        case 4: return in.ConsumeFloatingPoint<double>();
        case 5: return in.ConsumeIntegralInRange<std::uint64_t>(0, 300);
        case 6:  // any bytes, valid UTF-8 or not, as a JSON string
        case 7: return in.ConsumeRandomLengthString(256);
        case 8: {
            json array = json::array();
            // The count is only an upper limit: the loop also stops when the input runs out, so a
            // short input does not pad its arrays with nulls.
            for (int n = in.ConsumeIntegralInRange(0, 6); n > 0 && in.remaining_bytes(); --n)
                array.push_back(fuzzedValue(in, depth - 1));
            return array;
        }
        default: return fuzzedObject(in, depth - 1);
    }
}

json fuzzedObject(FuzzedDataProvider& in, int depth) {
    json object = json::object();
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0 && in.remaining_bytes(); --n) {
        const std::string key = in.ConsumeBool() ? std::string(in.PickValueInArray(kArgumentNames))
                                                 : in.ConsumeRandomLengthString(32);
        // A key drawn twice keeps its last value, so the object may end up with fewer members than
        // n. The values get the full depth, so fuzzedObject(in, 3) can reach four levels, its own
        // included.
        object[key] = fuzzedValue(in, depth);
    }
    return object;
}

// Choices 2 and 3 both give an object, the one shape that can carry named arguments. The other two
// cover raw bodies and JSON of any shape, such as a bare number or an array.
wvs::CallArguments fuzzedArguments(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const std::string bytes = in.ConsumeRandomLengthString(512);
            return wvs::RawBody(bytes.begin(), bytes.end());
        }
        case 1: return fuzzedValue(in, 3);
        default: return fuzzedObject(in, 3);
    }
}

// The answer as the page would receive it: always JSON that reads back.
void checkEncodes(const wvs::CallResult& result) {
    // The parse is left to throw: an exception that escapes ends the run just as a failed property
    // does. Strings drawn from the input may hold invalid UTF-8, so encodeAnswer has to turn those
    // into readable JSON too.
    const json answer = json::parse(wvs::encodeAnswer(result));
    FUZZ_REQUIRE(answer.size() == 1 && answer.contains(result.ok ? "ok" : "err"));
}

// ---- dispatchCommand --------------------------------------------------------------------------

constexpr std::string_view kArgsPrefix = "invalid args `name` for command `greet`: ";

// Sends one call straight to dispatchCommand, with no access check in front, then works out the
// expected answer from the arguments and compares the two. The responder counts its calls, so that
// a missing or a second answer is noticed as well as a wrong one.
void checkGreet(std::string command, wvs::CallArguments arguments) {
    int answers = 0;
    std::optional<wvs::CallResult> result;
    wvs::CommandCall call{
        .command = command,
        .arguments = arguments,
        .caller = {},
        .grants = {},
        .responder = wvs::Responder([&](wvs::CallResult r) {
            ++answers;
            result = std::move(r);
        }),
    };
    const bool handled = norvalis::dispatchCommand(call);
    FUZZ_REQUIRE(handled == (command == "greet"));
    // A refused command must leave the responder unused. For "greet", exactly one answer must be
    // there by the time dispatchCommand returns, which is also what makes reading *result below
    // valid.
    FUZZ_REQUIRE(answers == (handled ? 1 : 0));
    if (!handled) return;
    checkEncodes(*result);

    const json* value = nullptr;
    // value stays null for a raw body, for JSON that is not an object and for an object without
    // the key, so [1] and {} are expected to give the same "missing required key" answer. It
    // points into arguments, which must stay unchanged until the last check.
    if (const auto* object = std::get_if<json>(&arguments); object && object->is_object() && object->contains("name"))
        value = &object->at("name");

    if (value && value->is_string()) {
        FUZZ_REQUIRE(result->ok);
        FUZZ_REQUIRE(result->value == norvalis::greet(value->get<std::string>()));
        // Comparing with greet alone would accept any change to its wording, so the text is pinned
        // as well: the name "Ada" must give "Hello, Ada! You've been greeted from C++!".
        FUZZ_REQUIRE(result->value.get<std::string>() ==
                     "Hello, " + value->get<std::string>() + "! You've been greeted from C++!");
        return;
    }
    FUZZ_REQUIRE(!result->ok && result->value.is_string());
    const std::string& text = result->value.get_ref<const std::string&>();
    FUZZ_REQUIRE(text.starts_with(kArgsPrefix));
    const std::string_view detail = std::string_view(text).substr(kArgsPrefix.size());
    // The raw body has to be tested first, since value is null for it too and it would otherwise
    // be taken for a missing key. With {"name": 7} the last branch applies, and the detail reads
    // "invalid type: integer `7`, expected a borrowed string".
    if (std::holds_alternative<wvs::RawBody>(arguments))
        FUZZ_REQUIRE(detail == "command greet expected a value for key name but the IPC call used a bytes payload");
    else if (!value)
        FUZZ_REQUIRE(detail == "command greet missing required key name");
    else
        FUZZ_REQUIRE(detail == "invalid type: " + wvs::describeJsonValue(*value) + ", expected a borrowed string");
}

// ---- the router ---------------------------------------------------------------------------------

// Answers like a desktop with one window, "main", and records every request with an effect.
class RecordingPlatform final : public wvs::Platform {
public:
    // Targets in the order they were opened. The list grows over a whole sequence of calls, so
    // routeCalls remembers its size before a call to find what that call added.
    std::vector<std::string> opened;
    // Counts attempts, not successes: toggleMaximize on an unknown window adds one and still
    // returns false. The const queries leave it alone.
    int effects = 0;

    std::vector<std::string> windowLabels() const override { return {"main"}; }
    std::optional<wvs::WindowState> windowState(std::string_view label) const override {
        if (label != "main") return std::nullopt;
        return wvs::WindowState{.title = "Norvalis", .inner = {10, 20, 800, 600}, .outer = {0, 0, 820, 640}};
    }
    std::optional<wvs::MonitorInfo> currentMonitor(std::string_view label) const override {
        if (label != "main") return std::nullopt;
        return monitor();
    }
    std::optional<wvs::MonitorInfo> primaryMonitor() const override { return monitor(); }
    std::optional<wvs::MonitorInfo> monitorFromPoint(double x, double y) const override {
        // The bounds are half-open and follow the size of monitor(): x = 0 is on the screen, x =
        // 1920 is not.
        if (x < 0 || y < 0 || x >= 1920 || y >= 1080) return std::nullopt;
        return monitor();
    }
    std::vector<wvs::MonitorInfo> monitors() const override { return {monitor()}; }
    std::optional<std::pair<double, double>> cursorPosition() const override { return std::pair{5.0, 6.0}; }

    bool toggleMaximize(std::string_view label) override {
        ++effects;
        return label == "main";
    }
    bool toggleDevtools(std::string_view) override {
        ++effects;
        return false;
    }
    void evaluateScript(std::string_view, const std::string&) override { ++effects; }

    wvs::KnownFolders knownFolders() const override {
        return {.roamingData = "/home/fuzz/.config", .localData = "/home/fuzz/.local/share", .cache = "/home/fuzz/.cache"};
    }
    std::optional<std::filesystem::path> userFolder(std::string_view name) const override {
        if (name == "home") return "/home/fuzz";
        if (name == "download") return "/home/fuzz/Downloads";
        return std::nullopt;
    }
    // Calls done before returning, unlike a real desktop that may finish later. routeCalls depends
    // on this, because it expects the answer as soon as route returns.
    void openWithDefaultHandlerAsync(std::string_view target, OpenDone done) override {
        ++effects;
        opened.emplace_back(target);
        done({});
    }
    void revealItemsInFolderAsync(const std::filesystem::path&, std::span<const std::filesystem::path>,
                                  RevealDone done) override {
        ++effects;
        done({});
    }
    std::expected<wvs::DecodedImage, std::string> decodeImage(std::span<const std::uint8_t> bytes) const override {
        // The image size is read from bytes 0 and 1, so anything shorter has to be refused before
        // they are touched.
        if (bytes.size() < 2) return std::unexpected("not an image");
        // A w x h image of the first two bytes, small enough to keep the run fast.
        const std::uint32_t w = bytes[0] % 8 + 1, h = bytes[1] % 8 + 1;
        // Four bytes a pixel, at most 8 x 8 x 4 = 256 in total. Input bytes 9 and 16 give w = 2
        // and h = 1, so 8 bytes.
        return wvs::DecodedImage{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x7f), w, h};
    }

private:
    static wvs::MonitorInfo monitor() {
        return {.name = "fuzz-1", .rect = {0, 0, 1920, 1080}, .workArea = {0, 32, 1920, 1048}, .scale = 1.25};
    }
};

// The program's dispatcher, counting what reaches it.
class CountingDispatcher final : public wvs::Dispatcher {
public:
    explicit CountingDispatcher(int& reached) : reached_(reached) {}
    bool dispatch(wvs::CommandCall& call) override {
        // Counted before the call, so a name that dispatchCommand turns down still shows up as
        // having reached the dispatcher.
        ++reached_;
        return norvalis::dispatchCommand(call);
    }

private:
    // Refers to the caller's counter, which must outlive the dispatcher.
    int& reached_;
};

// Built on first use and then kept for the whole process, so that later inputs skip the cost and
// the command list and the router work from the same permission table.
const wvs::AppDefinition& definition() {
    static const wvs::AppDefinition app = norvalis::buildAppDefinition(std::make_unique<norvalis::AssetBundle>());
    return app;
}

// Every command name the table knows, the program's own and a few that exist nowhere.
const std::vector<std::string>& knownCommands() {
    static const std::vector<std::string> names = [] {
        // Besides real names, these are near misses: another case, a trailing space, an empty
        // command or plugin name, a missing separator. They keep their places at the front, ahead
        // of the sorted part.
        std::vector<std::string> out{"greet", "Greet", "greet ", "plugin:opener|open_url", std::string(wvs::kFetchChannelDataCommand),
                                     "plugin:opener|", "plugin:|open_url", "plugin:opener", "plugin:nothing|x"};
        // The table has no order; sorted names keep an input's choice stable across builds.
        const auto firstTableName = out.size();
        for (const auto& [name, grants] : definition().permissions.table.allowed) out.push_back(name);
        // Denied names are listed too, so that refusals by name get exercised. A name found in
        // both maps appears twice, which only makes it likelier to be picked.
        for (const auto& [name, grants] : definition().permissions.table.denied) out.push_back(name);
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(firstTableName), out.end());
        return out;
    }();
    return names;
}

// Only the first entry makes a caller local. The last two differ from it by a trailing slash and
// by the scheme, and must not be taken for it.
constexpr std::array<std::string_view, 6> kOrigins = {
    wvs::kSchemeLocalOrigin.origin, "null", "", "https://norvalis-hosted.example", "wvshell://localhost/", "http://wvshell://localhost"};
// RecordingPlatform has a window for "main" alone; "MAIN" shows whether labels are compared with
// their case.
constexpr std::array<std::string_view, 4> kLabels = {"main", "other", "", "MAIN"};
// Has to stay in step with the opener's scope in the program's permission table: an address opened
// with any other beginning fails the scope check in routeCalls.
constexpr std::array<std::string_view, 4> kOpenablePrefixes = {"mailto:", "tel:", "http://", "https://"};

// One router, configuration and platform serve up to 16 calls, so effects that build up between
// calls are covered. The counters are never reset, hence the comparisons with values saved before
// each call.
void routeCalls(FuzzedDataProvider& in) {
    const wvs::AppDefinition& app = definition();
    int dispatched = 0;
    wvs::ShellConfig config;
    config.addPlugin(std::make_unique<wvs::ExternalOpener>(wvs::ExternalOpener::Options{.interceptLinks = true}));
    config.setDispatcher(std::make_unique<CountingDispatcher>(dispatched));
    RecordingPlatform platform;
    // Declared after the counter, the configuration and the platform, so it is destroyed before
    // them.
    wvs::CommandRouter router(app, config, platform);

    for (int calls = 0; calls < 16 && in.remaining_bytes() > 0; ++calls) {
        const std::string command = in.ConsumeBool() ? knownCommands()[in.ConsumeIntegralInRange<std::size_t>(0, knownCommands().size() - 1)]
                                                     : in.ConsumeRandomLengthString(64);
        const std::string_view origin = in.PickValueInArray(kOrigins);
        const std::string_view label = in.PickValueInArray(kLabels);
        const wvs::CallerInfo caller{std::string(label), std::string(label), std::string(origin), wvs::kSchemeLocalOrigin.isOrigin(origin)};
        wvs::CallArguments arguments = fuzzedArguments(in);

        // What the opener would be asked to open, when this is an admissible open_url call.
        std::optional<std::string> openable;
        // An empty openable means no prediction, not an expected refusal. {"url": "tel:1"}
        // predicts that "tel:1" is opened, and a null "with" counts as absent; with any other
        // "with" the outcome is left to the general checks.
        if (const auto* object = std::get_if<json>(&arguments);
            command == "plugin:opener|open_url" && caller.local && label == "main" && object && object->is_object() &&
            object->contains("url") && object->at("url").is_string() && (!object->contains("with") || object->at("with").is_null())) {
            const std::string& url = object->at("url").get_ref<const std::string&>();
            // The cast matters where char is signed: byte 0xC3 would be -61, compare below the
            // space and make a valid non-ASCII address look malformed.
            const bool wellFormed = std::none_of(url.begin(), url.end(), [](char c) {
                return static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '"';
            });
            // The address is copied, because the arguments it sits in are moved into the call
            // below.
            for (std::string_view prefix : kOpenablePrefixes)
                if (url.starts_with(prefix) && wellFormed) openable = url;
        }

        const int dispatchedBefore = dispatched, effectsBefore = platform.effects;
        const std::size_t openedBefore = platform.opened.size();
        int answers = 0;
        std::optional<wvs::CallResult> result;
        router.route(wvs::CommandCall{
            .command = command,
            .arguments = std::move(arguments),
            .caller = caller,
            .grants = {},
            .responder = wvs::Responder([&](wvs::CallResult r) {
                ++answers;
                result = std::move(r);
            }),
        });

        // Must come before *result is read, since without an answer the optional is empty.
        FUZZ_REQUIRE(answers == 1);
        checkEncodes(*result);
        const auto access = wvs::checkAccess(app.permissions.table, command, caller);
        // Holds in one direction only: a refusal has to be passed on word for word, while a
        // permitted call may still fail, for instance over its arguments.
        if (!access) FUZZ_REQUIRE(!result->ok && result->value == access.error());
        // Stricter than the access check, which lets the channel fetch command through for remote
        // callers as well; the router must still answer that one with an error.
        if (!caller.local) {
            // A page that is not the program's own reaches nothing: no dispatcher, no effect.
            FUZZ_REQUIRE(!result->ok);
            FUZZ_REQUIRE(dispatched == dispatchedBefore && platform.effects == effectsBefore);
        }
        if (dispatched != dispatchedBefore) FUZZ_REQUIRE(caller.local && !command.starts_with("plugin:"));
        // Holds for every label and argument shape, as arguments are judged only after the
        // dispatcher has been reached.
        if (command == "greet" && caller.local) FUZZ_REQUIRE(dispatched == dispatchedBefore + 1);

        // Only addresses of the opener's scope reach the desktop, and an admissible one does.
        for (std::size_t i = openedBefore; i < platform.opened.size(); ++i) {
            // Tests only how the address begins, for everything this call opened. The full text is
            // compared below, where a prediction exists.
            bool inScope = false;
            for (std::string_view prefix : kOpenablePrefixes) inScope = inScope || platform.opened[i].starts_with(prefix);
            FUZZ_REQUIRE(inScope);
        }
        if (openable) {
            FUZZ_REQUIRE(result->ok);
            FUZZ_REQUIRE(platform.opened.size() == openedBefore + 1 && platform.opened.back() == *openable);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The remainder lets every first byte select a way in: 7 selects mode 1, for example.
    const std::uint8_t mode = data[0] % 3;
    FuzzedDataProvider in(data + 1, size - 1);
    if (mode == 0) {
        // Drawn in a statement of its own, since C++ leaves the order of evaluating function
        // arguments open and the same input could otherwise mean different calls under different
        // compilers.
        const std::string command = in.ConsumeBool() ? "greet" : in.ConsumeRandomLengthString(16);
        checkGreet(command, fuzzedArguments(in));
    } else if (mode == 1) {
        const std::string body = in.ConsumeRemainingBytesAsString();
        // With exceptions off, bad text yields a discarded value, which is the sign to send the
        // same bytes as a raw body.
        json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded()) checkGreet("greet", wvs::RawBody(body.begin(), body.end()));
        else checkGreet("greet", std::move(parsed));
    } else {
        routeCalls(in);
    }
    return 0;
}
