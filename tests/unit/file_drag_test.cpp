#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webview_shell/file_drag.hpp"

namespace {

using Effect = wvs::FileDrag::Effect;
using nlohmann::json;

// One call the backend's drop target makes, and what it must get back: the effect OLE shows and
// the event the page is told (as {"name", "payload"}), if any.
struct Call {
    enum Kind { Enter, Over, Drop, Leave } kind;
    std::vector<std::string> paths;
    wvs::DragPosition at;
    Effect effect;
    std::optional<json> event;
};

json told(const std::optional<wvs::PageEvent>& event) {
    if (!event) return nullptr;
    return json{{"name", event->name}, {"payload", event->payload}};
}

const std::vector<std::string> kFiles = {"C:\\Users\\Zo\xc3\xab\\a b.txt", "D:\\x.png"};

json event(const char* name, json payload) { return json{{"name", name}, {"payload", std::move(payload)}}; }
json at(int x, int y) { return json{{"x", x}, {"y", y}}; }

TEST(FileDrag, WhatEachStepOfADragTellsThePage) {
    const struct {
        const char* name;
        std::vector<Call> calls;
    } cases[] = {
        {"files entered, moved and dropped",
         {{Call::Enter, kFiles, {10, 20}, Effect::Copy, event("drag-enter", {{"paths", kFiles}, {"position", at(10, 20)}})},
          // OLE asks again while the pointer rests: no event until it moves.
          {Call::Over, {}, {10, 20}, Effect::Copy, std::nullopt},
          {Call::Over, {}, {11, 20}, Effect::Copy, event("drag-over", {{"position", at(11, 20)}})},
          {Call::Over, {}, {11, 20}, Effect::Copy, std::nullopt},
          {Call::Drop, kFiles, {11, 21}, Effect::Copy, event("drag-drop", {{"paths", kFiles}, {"position", at(11, 21)}})},
          // The drag is over: nothing more to tell.
          {Call::Leave, {}, {}, Effect::None, std::nullopt},
          {Call::Over, {}, {12, 20}, Effect::None, std::nullopt}}},
        {"files entered and left",
         {{Call::Enter, kFiles, {0, 0}, Effect::Copy, event("drag-enter", {{"paths", kFiles}, {"position", at(0, 0)}})},
          {Call::Leave, {}, {}, Effect::None, event("drag-leave", nullptr)},
          {Call::Leave, {}, {}, Effect::None, std::nullopt},
          {Call::Drop, kFiles, {1, 1}, Effect::None, std::nullopt}}},
        {"a drag without files is refused and never told",
         {{Call::Enter, {}, {5, 5}, Effect::None, std::nullopt},
          {Call::Over, {}, {6, 6}, Effect::None, std::nullopt},
          {Call::Drop, {}, {6, 6}, Effect::None, std::nullopt},
          {Call::Leave, {}, {}, Effect::None, std::nullopt}}},
        {"a drop that brings no files after all is refused and ends the drag",
         {{Call::Enter, kFiles, {5, 5}, Effect::Copy, event("drag-enter", {{"paths", kFiles}, {"position", at(5, 5)}})},
          {Call::Drop, {}, {5, 5}, Effect::None, std::nullopt},
          {Call::Leave, {}, {}, Effect::None, std::nullopt}}},
        {"negative positions (a drag over a window partly off screen) are kept",
         {{Call::Enter, kFiles, {-3, -4}, Effect::Copy, event("drag-enter", {{"paths", kFiles}, {"position", at(-3, -4)}})},
          {Call::Over, {}, {-3, 4}, Effect::Copy, event("drag-over", {{"position", at(-3, 4)}})}}},
        {"a second drag starts afresh",
         {{Call::Enter, {}, {1, 1}, Effect::None, std::nullopt},
          {Call::Leave, {}, {}, Effect::None, std::nullopt},
          {Call::Enter, {"E:\\only.txt"}, {2, 2}, Effect::Copy,
           event("drag-enter", {{"paths", {"E:\\only.txt"}}, {"position", at(2, 2)}})},
          {Call::Over, {}, {1, 1}, Effect::Copy, event("drag-over", {{"position", at(1, 1)}})}}},
    };
    for (const auto& c : cases) {
        wvs::FileDrag drag;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const Call& call = c.calls[i];
            Effect effect = Effect::None;
            std::optional<wvs::PageEvent> page;
            const auto take = [&](wvs::FileDrag::Answer answer) {
                effect = answer.effect;
                page = std::move(answer.event);
            };
            switch (call.kind) {
                case Call::Enter: take(drag.enter(call.paths, call.at)); break;
                case Call::Over: take(drag.over(call.at)); break;
                case Call::Drop: take(drag.drop(call.paths, call.at)); break;
                case Call::Leave: page = drag.leave(); break;
            }
            EXPECT_EQ(effect, call.effect) << c.name << ", call " << i;
            EXPECT_EQ(told(page), call.event.value_or(nullptr)) << c.name << ", call " << i;
        }
    }
}

}  // namespace
