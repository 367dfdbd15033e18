#include "webview_shell/file_drag.hpp"

#include <utility>

namespace wvs {
namespace {

nlohmann::json position(DragPosition at) { return nlohmann::json{{"x", at.x}, {"y", at.y}}; }

}  // namespace

FileDrag::Answer FileDrag::enter(std::vector<std::string> paths, DragPosition at) {
    files_ = !paths.empty();
    last_ = at;
    if (!files_) return {};
    return {Effect::Copy,
            PageEvent{std::string(kDragEnterEvent), {{"paths", std::move(paths)}, {"position", position(at)}}}};
}

FileDrag::Answer FileDrag::over(DragPosition at) {
    if (!files_) return {};
    if (at == last_) return {Effect::Copy, std::nullopt};
    last_ = at;
    return {Effect::Copy, PageEvent{std::string(kDragOverEvent), {{"position", position(at)}}}};
}

FileDrag::Answer FileDrag::drop(std::vector<std::string> paths, DragPosition at) {
    const bool files = std::exchange(files_, false) && !paths.empty();
    if (!files) return {};
    return {Effect::Copy,
            PageEvent{std::string(kDragDropEvent), {{"paths", std::move(paths)}, {"position", position(at)}}}};
}

std::optional<PageEvent> FileDrag::leave() {
    if (!std::exchange(files_, false)) return std::nullopt;
    return PageEvent{std::string(kDragLeaveEvent), nullptr};
}

}  // namespace wvs
