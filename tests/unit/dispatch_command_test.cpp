/*
 * Drives the program's own command dispatcher directly, with no router around it. dispatch wraps a
 * command name and arguments in a call, runs dispatchCommand and returns an Outcome; dispatchJson
 * does the same from JSON text. The tests then tell apart a greeting, an argument failure and a
 * name that isn't handled. Expected texts are spelled out in small helpers instead of being taken
 * from the program, so a changed wording there fails here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norvalis/dispatch_command.hpp"
#include "norvalis/greet.hpp"
#include "webview_shell/bridge_messages.hpp"

namespace {

// handled and answers are kept apart because they tell different things: greet with bad arguments
// is handled and answered with a failure, while an unknown name is neither handled nor answered.
// result stays empty when no answer came.
struct Outcome {
    bool handled = false;
    int answers = 0;
    std::optional<wvs::CallResult> result;
};

Outcome dispatch(std::string command, wvs::CallArguments arguments) {
    Outcome outcome;
    wvs::CommandCall call{
        .command = std::move(command),
        .arguments = std::move(arguments),
        .caller = {},
        .grants = {},
        .responder = wvs::Responder([&](wvs::CallResult result) {
            // The responder writes to the local outcome by reference, so it must have finished
            // before this function returns.
            ++outcome.answers;
            outcome.result = std::move(result);
        }),
    };
    outcome.handled = norvalis::dispatchCommand(call);
    // The dispatcher's answers only: a call left unanswered would answer for itself as it goes.
    call.responder.drop();
    return outcome;
}

// Malformed text makes parse throw, so a typing error in a table row ends the test with an
// exception and can't pass for an argument failure.
Outcome dispatchJson(std::string command, const char* json) { return dispatch(std::move(command), nlohmann::json::parse(json)); }

// Joins std::string values by length, so a name with a zero character in it keeps the part after
// it.
std::string greeting(const std::string& name) { return "Hello, " + name + "! You've been greeted from C++!"; }

// found names the kind of the JSON value, with scalars also showing the value: 42 gives "integer
// `42`", whereas null, sequence and map stand alone.
std::string invalidType(const std::string& found) {
    return "invalid args `name` for command `greet`: invalid type: " + found + ", expected a borrowed string";
}

// The same text covers an absent key, a key spelled differently and arguments that are no object
// at all.
const std::string kMissing = "invalid args `name` for command `greet`: command greet missing required key name";

TEST(Greet, ComposesTheGreeting) {
    EXPECT_EQ(norvalis::greet("Ada"), "Hello, Ada! You've been greeted from C++!");
    // An empty name is accepted, and the next line shows that blanks, quotes and backslashes go in
    // unchanged, neither trimmed nor escaped.
    EXPECT_EQ(norvalis::greet(""), "Hello, ! You've been greeted from C++!");
    EXPECT_EQ(norvalis::greet(" \"a\\b\" "), "Hello,  \"a\\b\" ! You've been greeted from C++!");
}

TEST(DispatchCommand, GreetAnswersOnceWithSuccessOrArgumentFailure) {
    const struct {
        const char* arguments;
        bool ok;
        // The number rows fix the spelling in the error text. 18446744073709551615, the largest
        // unsigned 64-bit value, must stay an integer, 2.0 keeps its fraction, and 1e21 has no
        // plus sign.
        std::string answer;
    } rows[] = {
        {R"({"name": "Ada"})", true, greeting("Ada")},
        {R"({"name": ""})", true, greeting("")},
        {R"({"name": "Ada", "age": 3})", true, greeting("Ada")},
        {R"({"age": 3, "name": "Ada", "Name": "Bob"})", true, greeting("Ada")},
        {R"({"name": "say \"hi\" \\ back"})", true, greeting("say \"hi\" \\ back")},
        {R"({"name": "Zoë 日本 😀"})", true, greeting("Zoë 日本 😀")},
        {R"({"name": " Ada "})", true, greeting(" Ada ")},
        {R"({"name": "a\u0000b"})", true, greeting(std::string("a\0b", 3))},
        // the key is missing, spelt differently, or the arguments are no object
        {R"({})", false, kMissing},
        {R"({"Name": "Ada"})", false, kMissing},
        {R"({"name ": "Ada"})", false, kMissing},
        {R"(["Ada"])", false, kMissing},
        {R"("Ada")", false, kMissing},
        {R"(null)", false, kMissing},
        // the value is no string
        {R"({"name": null})", false, invalidType("null")},
        {R"({"name": 42})", false, invalidType("integer `42`")},
        {R"({"name": -7})", false, invalidType("integer `-7`")},
        {R"({"name": 18446744073709551615})", false, invalidType("integer `18446744073709551615`")},
        {R"({"name": 1.5})", false, invalidType("floating point `1.5`")},
        {R"({"name": 2.0})", false, invalidType("floating point `2.0`")},
        {R"({"name": 1e21})", false, invalidType("floating point `1e21`")},
        {R"({"name": true})", false, invalidType("boolean `true`")},
        {R"({"name": false})", false, invalidType("boolean `false`")},
        {R"({"name": ["Ada"]})", false, invalidType("sequence")},
        {R"({"name": {"first": "Ada"}})", false, invalidType("map")},
    };
    for (const auto& row : rows) {
        const Outcome outcome = dispatchJson("greet", row.arguments);
        EXPECT_TRUE(outcome.handled) << row.arguments;
        EXPECT_EQ(outcome.answers, 1) << row.arguments;
        // Stops the test before the empty optional would be dereferenced; likewise is_string is
        // asserted below because get<std::string>() throws on any other JSON type.
        ASSERT_TRUE(outcome.result.has_value()) << row.arguments;
        EXPECT_EQ(outcome.result->ok, row.ok) << row.arguments;
        ASSERT_TRUE(outcome.result->value.is_string()) << row.arguments;
        EXPECT_EQ(outcome.result->value.get<std::string>(), row.answer) << row.arguments;
    }
}

TEST(DispatchCommand, BytesBodyIsAnArgumentFailure) {
    // One body is empty and the other holds the bytes of "{}", which would be a valid JSON object.
    // Both must give the same bytes text and not kMissing, so the bytes aren't parsed.
    for (const wvs::RawBody& body : {wvs::RawBody{}, wvs::RawBody{'{', '}'}}) {
        const Outcome outcome = dispatch("greet", body);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.answers, 1);
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_FALSE(outcome.result->ok);
        EXPECT_EQ(outcome.result->value,
                  "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
                  "call used a bytes payload");
    }
}

// Unhandled names leave the responder alone; the shell answers with the not-found text.
TEST(DispatchCommand, OnlyTheExactNameGreetIsHandled) {
    // The arguments are valid for greet, so only the name can be the reason for refusal.
    for (const char* name : {"Greet", "GREET", "gree", "greet ", " greet", "greet2", "greet\n", "", "plugin:greet"}) {
        const Outcome outcome = dispatchJson(name, R"({"name": "Ada"})");
        EXPECT_FALSE(outcome.handled) << name;
        EXPECT_EQ(outcome.answers, 0) << name;
    }
    // The explicit length 6 keeps the trailing zero character. As a plain C string the name would
    // shrink to "greet" and be handled, which is why it can't be a row of the loop.
    EXPECT_FALSE(dispatch(std::string("greet\0", 6), nlohmann::json::parse(R"({"name": "Ada"})")).handled);
    EXPECT_EQ(wvs::notFoundMessage("Greet"), "Command Greet not found");
    // The name goes into the text unchanged, so its own trailing blank gives two blanks before
    // "not".
    EXPECT_EQ(wvs::notFoundMessage("greet "), "Command greet  not found");
}

TEST(DispatchCommand, InstalledDispatcherDelegates) {
    norvalis::CommandDispatcher dispatcher;
    // Declared before call, so it is destroyed after it and the responder's reference stays valid
    // throughout.
    std::optional<wvs::CallResult> answer;
    wvs::CommandCall call{.command = "greet",
                          .arguments = nlohmann::json{{"name", "Ada"}},
                          .caller = {},
                          .grants = {},
                          .responder = wvs::Responder([&](wvs::CallResult r) { answer = std::move(r); })};
    EXPECT_TRUE(dispatcher.dispatch(call));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, greeting("Ada"));
}

}  // namespace
