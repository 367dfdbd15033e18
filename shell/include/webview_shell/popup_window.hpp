#pragma once

#include <string>
#include <string_view>

namespace wvs {

// A window a page opens (window.open, a link with a target) is named after its opener, numbered in
// the order the opener opened them: "main-popup-1", a popup's own "main-popup-1-popup-1" ...
inline std::string popupLabel(std::string_view opener, int number) {
    return std::string(opener) + "-popup-" + std::to_string(number);
}

// The inner size of a popup whose page asks for none, in logical (CSS) pixels.
inline constexpr int kDefaultPopupWidth = 800;
inline constexpr int kDefaultPopupHeight = 600;

}  // namespace wvs
