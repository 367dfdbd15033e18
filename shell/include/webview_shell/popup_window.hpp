#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webview_shell/centering.hpp"

namespace wvs {

// A window a page opens (window.open, a link with a target) is named after its opener, numbered in
// the order the opener opened them: "main-popup-1", a popup's own "main-popup-1-popup-1" ...
inline std::string popupLabel(std::string_view opener, int number) {
    return std::string(opener) + "-popup-" + std::to_string(number);
}

// The inner size of a popup whose page asks for none, in logical (CSS) pixels.
inline constexpr int kDefaultPopupWidth = 800;
inline constexpr int kDefaultPopupHeight = 600;
// The least a page may ask for (window.open's features), in CSS pixels.
inline constexpr int kMinimumPopupSide = 100;

// What a page asks of the window it opens (window.open's features), in CSS pixels: its page's size
// and the window's place on the screen.
struct PopupRequest {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;      // width, height
    std::optional<std::pair<std::uint32_t, std::uint32_t>> position;  // left, top
};

// Where the popup's window goes, in physical pixels: the page's size as asked (at least the
// minimum) at the monitor's scale, with the frame and the program's chrome above the page
// (`chromeHeight`, physical) around it, and where the page asked, all within the work area of
// the opener's monitor: a page can neither cover the screen nor put a window off it. Without a
// position it is centred in the work area.
PhysicalRect placePopup(const PopupRequest& request, const PhysicalRect& workArea, const FrameExtents& frame, double scale,
                        std::int32_t chromeHeight);

}  // namespace wvs
