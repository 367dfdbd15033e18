#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Checks spelling in pages' editable fields, in the languages of the user's locale
// (webview_shell/spelling_languages.hpp), with suggestions in the context menu. A language without
// an installed dictionary is skipped by the engine.
void enableSpellChecking(WebKitWebContext* context);

}  // namespace wvs::gtk
