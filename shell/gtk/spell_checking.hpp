#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Checks spelling in pages' editable fields, in the languages of the user's locale
// (webview_shell/spelling_languages.hpp), with suggestions in the context menu; a language without
// an installed dictionary is skipped by the engine. The spell checker's providers and dictionaries
// take the main thread about a hundred milliseconds and several MiB to load, so they are loaded
// when they are first needed: at the first click or key press in this view while its focus is in
// a field that takes text (in any frame); every view of the view's context is checked from then on.
// Nothing is added to pages for it.
void checkSpellingWhenTyping(WebKitWebView* view);

}  // namespace wvs::gtk
