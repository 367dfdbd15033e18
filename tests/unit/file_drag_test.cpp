/*
 * A drag of files is tested here from both ends: the state machine that turns a backend's steps
 * into page events, and the parser that reads such steps from a message's text. The first keeps
 * state from step to step, so each case replays its whole sequence on one object and checks what
 * every step tells the page. The second keeps none: each text is judged alone, by its key, its
 * step name and its integer position.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview_shell/file_drag.hpp"
#include "webview_shell/file_drop_message.hpp"

namespace {

using nlohmann::json;

// One step the backend reports of a drag of files, and the event the page is told (as {"name",
// "payload"}), if any.
struct Step {
    enum Kind { Enter, Over, Drop, Leave } kind;
    std::vector<std::string> paths;
    wvs::DragPosition at;
    // Empty means that the page must hear nothing of this step, which is checked as strictly as an
    // event is.
    std::optional<json> event;
};

// No event becomes JSON null, so that one comparison covers both outcomes. A drag-leave event,
// whose payload is null, still differs from it, being an object with a name.
json told(const std::optional<wvs::PageEvent>& event) {
    if (!event) return nullptr;
    return json{{"name", event->name}, {"payload", event->payload}};
}

// The first path has a two-byte UTF-8 letter, a space and backslashes, all of which must reach the
// payload unchanged.
const std::vector<std::string> kFiles = {"C:\\Users\\Zo\xc3\xab\\a b.txt", "D:\\x.png"};

json event(const char* name, json payload) { return json{{"name", name}, {"payload", std::move(payload)}}; }
json at(int x, int y) { return json{{"x", x}, {"y", y}}; }

TEST(FileDrag, WhatEachStepOfADragTellsThePage) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"files entered, moved and dropped, their paths known only at the drop",
         {{Step::Enter, {}, {10, 20}, event("drag-enter", {{"paths", json::array()}, {"position", at(10, 20)}})},
          // Reported again while the pointer rests: nothing until it moves.
          {Step::Over, {}, {10, 20}, std::nullopt},
          {Step::Over, {}, {11, 20}, event("drag-over", {{"position", at(11, 20)}})},
          {Step::Over, {}, {11, 20}, std::nullopt},
          {Step::Drop, kFiles, {11, 21}, event("drag-drop", {{"paths", kFiles}, {"position", at(11, 21)}})},
          // The drag is over: nothing more to tell.
          {Step::Leave, {}, {}, std::nullopt},
          {Step::Over, {}, {12, 20}, std::nullopt}}},
        {"a backend that knows the paths at once tells them at once",
         {{Step::Enter, kFiles, {0, 0}, event("drag-enter", {{"paths", kFiles}, {"position", at(0, 0)}})},
          {Step::Leave, {}, {}, event("drag-leave", nullptr)},
          {Step::Leave, {}, {}, std::nullopt},
          {Step::Over, {}, {1, 1}, std::nullopt}}},
        {"a drop that brings no files after all tells nothing and ends the drag",
         {{Step::Enter, {}, {5, 5}, event("drag-enter", {{"paths", json::array()}, {"position", at(5, 5)}})},
          {Step::Drop, {}, {5, 5}, std::nullopt},
          {Step::Leave, {}, {}, std::nullopt}}},
        // A page loaded while the files were already over the window heard no enter.
        {"a drop without an enter is still told",
         {{Step::Drop, {"E:\\only.txt"}, {2, 2}, event("drag-drop", {{"paths", {"E:\\only.txt"}}, {"position", at(2, 2)}})}}},
        {"negative positions (a window partly off screen) are kept",
         {{Step::Enter, {}, {-3, -4}, event("drag-enter", {{"paths", json::array()}, {"position", at(-3, -4)}})},
          {Step::Over, {}, {-3, 4}, event("drag-over", {{"position", at(-3, 4)}})}}},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, kept through all its steps: whether a step is told depends
        // on the ones before. After an enter at (10, 20), an over at (10, 20) gives nothing and
        // one at (11, 20) gives drag-over; after a drop or a leave, a further over or leave gives
        // nothing.
        wvs::FileDrag drag;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<wvs::PageEvent> page;
            switch (step.kind) {
                case Step::Enter: page = drag.enter(step.paths, step.at); break;
                case Step::Over: page = drag.over(step.at); break;
                case Step::Drop: page = drag.drop(step.paths, step.at); break;
                case Step::Leave: page = drag.leave(); break;
            }
            // An expected step without an event turns into the same JSON null that told() returns.
            EXPECT_EQ(told(page), step.event.value_or(nullptr)) << c.name << ", step " << i;
        }
    }
}

// The key must be the message's own "key" member and equal to the run's in full. One row differs
// from it in the last digit alone, and the bridge call carries the right key only inside its
// address; both are refused. The order of the members does not matter.
TEST(FileDropMessage, OnlyTheShellScriptsStepsWithTheRunsKeyAreRead) {
    const std::string key = "00112233445566778899aabbccddeeff";
    using Step = wvs::FileDropMessage::Step;
    // The position 4294967296 is 2^32, one more than 32 bits can hold: a parser that merely
    // narrowed it would read 0 and accept the message.
    const struct {
        std::string text;
        std::optional<wvs::FileDropMessage> read;
    } cases[] = {
        {R"({"drag":"enter","x":10,"y":-20,"key":")" + key + R"("})", wvs::FileDropMessage{Step::Enter, {10, -20}}},
        {R"({"key":")" + key + R"(","y":2,"x":1,"drag":"over"})", wvs::FileDropMessage{Step::Over, {1, 2}}},
        {R"({"drag":"leave","x":0,"y":0,"key":")" + key + R"("})", wvs::FileDropMessage{Step::Leave, {0, 0}}},
        {R"({"drag":"drop","x":3,"y":4,"key":")" + key + R"("})", wvs::FileDropMessage{Step::Drop, {3, 4}}},
        // Not the shell's: another key, no key, an unknown step, a bridge call.
        {R"({"drag":"drop","x":3,"y":4,"key":"00112233445566778899aabbccddeefe"})", std::nullopt},
        {R"({"drag":"drop","x":3,"y":4})", std::nullopt},
        {R"({"drag":"paste","x":3,"y":4,"key":")" + key + R"("})", std::nullopt},
        {R"({"id":1,"url":"/greet?key=)" + key + R"(&kind=json","body":"{}"})", std::nullopt},
        // Positions that are no int.
        {R"({"drag":"over","x":1.5,"y":4,"key":")" + key + R"("})", std::nullopt},
        {R"({"drag":"over","x":"1","y":4,"key":")" + key + R"("})", std::nullopt},
        {R"({"drag":"over","x":4294967296,"y":4,"key":")" + key + R"("})", std::nullopt},
        // Not an object, nested, or not JSON at all.
        {R"(["drag","over"])", std::nullopt},
        {R"({"drag":{"step":"over"},"x":1,"y":1,"key":")" + key + R"("})", std::nullopt},
        {"drop", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = wvs::parseFileDropMessage(c.text, key);
        // An assertion that ends the test, because the lines below read both optionals and may do
        // so only once they are known to agree.
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.text;
        if (!read) continue;
        EXPECT_EQ(read->step, c.read->step) << c.text;
        EXPECT_EQ(read->at, c.read->at) << c.text;
    }
    // Without a key of the run's, nothing is read.
    EXPECT_FALSE(wvs::parseFileDropMessage(R"({"drag":"enter","x":1,"y":1,"key":""})", ""));
}

}  // namespace
