#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// The page's context menu offers nothing that leads where the program would refuse to go (opening
// or downloading a local file, a page the navigation rule keeps out of a window), and its downloads
// of a link, an image or a medium are "Save … As": the user says where the file goes.
void watchContextMenu(WebKitWebView* view);

}  // namespace wvs::gtk
