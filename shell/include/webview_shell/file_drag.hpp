#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wvs {

// The events a page receives while files are dragged onto its window from outside, with the shell
// handling the drop (a window definition's `dragDropHandling`). A page listens to them with the
// shell's event library.
inline constexpr std::string_view kDragEnterEvent = "drag-enter";  // {"paths": [...], "position": {"x", "y"}}
inline constexpr std::string_view kDragOverEvent = "drag-over";    // {"position": {"x", "y"}}
inline constexpr std::string_view kDragDropEvent = "drag-drop";    // {"paths": [...], "position": {"x", "y"}}
inline constexpr std::string_view kDragLeaveEvent = "drag-leave";  // null

// A point in the window's client area, in physical pixels.
struct DragPosition {
    int x = 0;
    int y = 0;
    bool operator==(const DragPosition&) const = default;
};

struct PageEvent {
    std::string name;
    nlohmann::json payload;
};

// One drag of files over a window, from entering to dropping or leaving, as the backend learns of
// it. Only a drag that carries files reaches this: the backend leaves every other drag (text, a
// link) to the page. The files' paths may be known only at the drop: `enter` then gets none, and
// the page's drag-enter carries an empty list.
class FileDrag {
public:
    // Files came over the window.
    std::optional<PageEvent> enter(std::vector<std::string> paths, DragPosition at);
    // The pointer moved, or the drag reports again without moving: only a move is told.
    std::optional<PageEvent> over(DragPosition at);
    // The files were dropped; the drag ends. A drop without paths tells nothing.
    std::optional<PageEvent> drop(std::vector<std::string> paths, DragPosition at);
    // The pointer left the window, or the drag was cancelled; the drag ends.
    std::optional<PageEvent> leave();

private:
    bool active_ = false;
    DragPosition last_{};
};

}  // namespace wvs
