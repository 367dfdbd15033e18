#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Saves downloads of a context to the user's download folder and shows how each one ended.
void installDownloadHandling(WebKitWebContext* context);

}  // namespace wvs::gtk
