#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview_shell/permission_answers.hpp"

namespace {

using wvs::PermissionAnswers;
using wvs::PermissionKind;

constexpr auto kNotifications = PermissionKind::Notifications;
constexpr auto kCamera = PermissionKind::Camera;
constexpr auto kMicrophone = PermissionKind::Microphone;

// A file of the known shape gives what it holds of it, passing over what a later version may add;
// any other file is damaged, and says why.
TEST(PermissionAnswers, ReadsTheKnownShapeAndTellsADamagedFile) {
    const std::string valid =
        R"({"origins": {"https://a": {"notifications": "granted"}, "https://b": {"notifications": "denied"}}})";
    const struct {
        std::string file;
        std::vector<std::string> granted, denied;  // origins, for notifications
        std::string damage;                        // what the error says, if the file is damaged
    } rows[] = {
        {"", {}, {}, ""},
        {" \n\t", {}, {}, ""},
        {R"({"origins": {}})", {}, {}, ""},
        {valid, {"https://a"}, {"https://b"}, ""},
        // Unknown answers, kinds and types are passed over; an empty origin is no origin.
        {R"({"origins": {"https://a": {"notifications": "maybe", "geolocation": "granted"},
                         "https://b": {"notifications": true}, "": {"notifications": "granted"},
                         "https://c": "granted", "https://d": {"notifications": "denied"}},
             "version": 7})",
         {},
         {"https://d"},
         ""},
        {"not json", {}, {}, "not JSON at byte 2"},
        {valid.substr(0, 40), {}, {}, "not JSON"},                           // a write cut short
        {valid.substr(0, 20) + '\x00' + valid.substr(21), {}, {}, "not JSON"},  // one damaged byte
        {valid + "x", {}, {}, "not JSON"},
        {"[]", {}, {}, "no \"origins\" object"},
        {R"({"origins": []})", {}, {}, "no \"origins\" object"},
        {R"({"answers": {}})", {}, {}, "no \"origins\" object"},
        {valid.substr(0, valid.size() - 1) + std::string(wvs::kPermissionAnswersMaxBytes, ' ') + "}", {}, {},
         "larger than 1048576 bytes"},
    };
    for (const auto& row : rows) {
        const auto answers = PermissionAnswers::parse(row.file);
        const std::string shown = row.file.substr(0, 60);
        if (!row.damage.empty()) {
            ASSERT_FALSE(answers.has_value()) << shown;
            EXPECT_TRUE(answers.error().starts_with(row.damage)) << shown << ": " << answers.error();
            continue;
        }
        ASSERT_TRUE(answers.has_value()) << shown << ": " << answers.error();
        EXPECT_EQ(answers->origins(kNotifications, true), row.granted) << shown;
        EXPECT_EQ(answers->origins(kNotifications, false), row.denied) << shown;
    }
    EXPECT_EQ(wvs::damagedPermissionAnswersFile(1), "permissions-damaged.json");
    EXPECT_EQ(wvs::damagedPermissionAnswersFile(2), "permissions-damaged-2.json");
}

// Camera and microphone asked together are granted only when both were, denied when either was.
TEST(PermissionAnswers, LooksUpEveryKindAsked) {
    PermissionAnswers answers;
    answers.record("https://a", {kCamera, kMicrophone}, true);
    answers.record("https://b", {kMicrophone}, true);
    answers.record("https://c", {kCamera}, false);
    answers.record("https://d", {kNotifications}, true);
    answers.record("https://d", {kNotifications}, false);  // the later answer counts
    answers.record("", {kNotifications}, true);             // no origin, nothing to remember

    const struct {
        const char* origin;
        std::vector<PermissionKind> kinds;
        std::optional<bool> expected;
    } rows[] = {
        {"https://a", {kCamera, kMicrophone}, true},
        {"https://a", {kMicrophone}, true},
        {"https://a", {kNotifications}, std::nullopt},
        {"https://b", {kCamera, kMicrophone}, std::nullopt},
        {"https://c", {kCamera, kMicrophone}, false},
        {"https://d", {kNotifications}, false},
        {"https://D", {kNotifications}, std::nullopt},
        {"https://a", {}, std::nullopt},
        {"", {kNotifications}, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(answers.lookUp(row.origin, row.kinds), row.expected) << row.origin;

    // What is written reads back the same.
    const auto again = PermissionAnswers::parse(answers.serialize()).value();
    for (const auto& row : rows) EXPECT_EQ(again.lookUp(row.origin, row.kinds), row.expected) << row.origin;
    EXPECT_EQ(again.serialize(), answers.serialize());
    EXPECT_EQ(answers.serialize(),
              R"({"origins":{"https://a":{"camera":"granted","microphone":"granted"},"https://b":{"microphone":"granted"},)"
              R"("https://c":{"camera":"denied"},"https://d":{"notifications":"denied"}}})"
              "\n");
}

// What the user is asked, and what is remembered of the answer, for each request a page can make.
TEST(PermissionQuestion, NamesWhatIsAskedAndDeniesTheUnknown) {
    using Type = wvs::PermissionRequest::Type;
    const struct {
        wvs::PermissionRequest request;
        const char* what;  // nullptr: denied without asking
        std::vector<PermissionKind> remembered;
    } rows[] = {
        {{Type::Location}, "know your location", {}},
        {{Type::Notifications}, "show notifications", {kNotifications}},
        {{Type::Media, true, false, false}, "use your camera", {kCamera}},
        {{Type::Media, false, true, false}, "use your microphone", {kMicrophone}},
        {{Type::Media, true, true, false}, "use your camera and microphone", {kCamera, kMicrophone}},
        // getDisplayMedia, with or without the sound: never the camera's or microphone's answer.
        {{Type::Media, false, false, true}, "share your screen", {}},
        {{Type::Media, false, true, true}, "share your screen", {}},
        {{Type::Media, false, false, false}, nullptr, {}},
        // What a browser grants only to sites trusted with the machine: never asked.
        {{Type::ClipboardRead}, nullptr, {}},
        {{Type::LocalFonts}, nullptr, {}},
        {{Type::MidiSystemExclusive}, nullptr, {}},
        {{Type::WindowManagement}, nullptr, {}},
        {{Type::FileReadWrite}, nullptr, {}},
        {{Type::Sensors}, nullptr, {}},
        {{Type::Autoplay}, nullptr, {}},
        {{Type::Other}, nullptr, {}},
    };
    for (const auto& row : rows) {
        const auto question = wvs::permissionQuestion(row.request);
        if (!row.what) {
            EXPECT_FALSE(question) << question->what;
            continue;
        }
        ASSERT_TRUE(question) << row.what;
        EXPECT_EQ(question->what, row.what);
        EXPECT_EQ(question->remembered, row.remembered) << row.what;
    }
}

// One prompt per site and kind: what asks while it is open waits for its answer; another site or
// kind gets a prompt of its own; an answered prompt is gone, and the next request asks again.
TEST(PermissionQuestion, TheSiteAskingIsItsDocumentsOriginOrThisPage) {
    const struct {
        const char* document;
        const char* site;
    } cases[] = {
        {"https://mail.example/inbox?x#y", "https://mail.example"},
        {"https://mail.example:8443/", "https://mail.example:8443"},
        {"http://wvshell.localhost/index.html", "http://wvshell.localhost"},
        {"https://MAIL.example/", "https://mail.example"},
        {"data:text/html,<p>hi", "This page"},
        {"about:blank", "This page"},
        {"file:///home/u/a.html", "This page"},
        {"", "This page"},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::questionSite(c.document), c.site) << c.document;
}

TEST(PermissionPrompts, OnePerSiteAndKindTheOthersWaitForIt) {
    const wvs::PermissionQuestion camera{"use your camera", {kCamera}};
    const std::string page = wvs::permissionPromptText("https://app.example", camera);
    const std::string frame = wvs::permissionPromptText("https://ads.example", camera);
    EXPECT_EQ(page, "https://app.example wants to use your camera.");
    wvs::PermissionPrompts<int> prompts;
    EXPECT_TRUE(prompts.ask(page, 1));
    EXPECT_FALSE(prompts.ask(page, 2)) << "the page asking again got a second prompt";
    EXPECT_TRUE(prompts.ask(frame, 3)) << "another site waited for the page's prompt";
    EXPECT_FALSE(prompts.ask(frame, 4));
    EXPECT_EQ(prompts.settled(page), (std::vector<int>{1, 2}));
    EXPECT_EQ(prompts.settled(page), std::vector<int>{}) << "answered twice";
    EXPECT_TRUE(prompts.ask(page, 5)) << "after the answer, the next request asks again";
    // The window goes: every waiting request is answered, and nothing is left.
    EXPECT_EQ(prompts.settledAll(), (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(prompts.empty());
}

}  // namespace
