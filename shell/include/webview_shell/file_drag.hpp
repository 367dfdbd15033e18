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

// One drag over a window, from entering to dropping or leaving, as the backend's drop target sees
// it. Only a drag that carries files is the shell's: anything else (text, a link from a browser) is
// refused, and the page hears nothing of it.
class FileDrag {
public:
    enum class Effect { None, Copy };
    struct Answer {
        Effect effect = Effect::None;
        std::optional<PageEvent> event;  // what the page is told, if anything
    };

    // The pointer entered the window with these files (none: not a drag of files).
    Answer enter(std::vector<std::string> paths, DragPosition at);
    // The pointer moved, or the drag asks again without moving: only a move is told.
    Answer over(DragPosition at);
    // The files were dropped; the drag ends.
    Answer drop(std::vector<std::string> paths, DragPosition at);
    // The pointer left the window, or the drag was cancelled; the drag ends.
    std::optional<PageEvent> leave();

private:
    bool files_ = false;
    DragPosition last_{};
};

}  // namespace wvs
