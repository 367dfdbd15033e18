/*
 * Turns the steps of a file drag into page events, remembering whether a drag is active and where
 * it last was. enter starts the drag, over reports only changes of position, and drop or leave
 * ends it.
 */
#include "webview_shell/file_drag.hpp"

#include <utility>

namespace wvs {
namespace {

nlohmann::json position(DragPosition at) { return nlohmann::json{{"x", at.x}, {"y", at.y}}; }

}  // namespace

std::optional<PageEvent> FileDrag::enter(std::vector<std::string> paths, DragPosition at) {
    active_ = true;
    last_ = at;
    return PageEvent{std::string(kDragEnterEvent),
                     {{"paths", nlohmann::json(std::move(paths))}, {"position", position(at)}}};
}

std::optional<PageEvent> FileDrag::over(DragPosition at) {
    // The position given to enter counts as reported, so a first over at the same spot yields
    // nothing.
    if (!active_ || at == last_) return std::nullopt;
    last_ = at;
    return PageEvent{std::string(kDragOverEvent), {{"position", position(at)}}};
}

std::optional<PageEvent> FileDrag::drop(std::vector<std::string> paths, DragPosition at) {
    // The drag ends even if the drop carries no paths, so a leave arriving after it yields no
    // event.
    active_ = false;
    if (paths.empty()) return std::nullopt;
    return PageEvent{std::string(kDragDropEvent), {{"paths", std::move(paths)}, {"position", position(at)}}};
}

std::optional<PageEvent> FileDrag::leave() {
    if (!std::exchange(active_, false)) return std::nullopt;
    return PageEvent{std::string(kDragLeaveEvent), nullptr};
}

}  // namespace wvs
