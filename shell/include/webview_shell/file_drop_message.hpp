#pragma once

#include <optional>
#include <string_view>

#include "webview_shell/file_drag.hpp"

namespace wvs {

// What the shell's page script reports of a drag of files over its window, where the engine hands
// the drag to the page (WebView2 with external drops on): one web message per step,
//   {"drag": "enter"|"over"|"leave"|"drop", "x": <int>, "y": <int>, "key": "<the run's key>"}
// with the position in the web view's physical pixels, and, for "drop", the dropped files as the
// message's additional objects (the engine reports their paths). The key shows that the shell's
// script sent it, not the page.
struct FileDropMessage {
    enum class Step { Enter, Over, Leave, Drop } step;
    DragPosition at;
};

// The message if it is one, with this run's key; anything else (a bridge call, a page's own
// message, a wrong key, a position out of range) is none.
std::optional<FileDropMessage> parseFileDropMessage(std::string_view text, std::string_view expectedKeyHex);

}  // namespace wvs
