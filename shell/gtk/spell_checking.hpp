#pragma once

#include <webkit2/webkit2.h>

namespace wvs::gtk {

// Checks spelling in pages' editable fields, in the languages of the user's locale
// (webview_shell/spelling_languages.hpp), with suggestions in the context menu; a language without
// an installed dictionary is skipped by the engine. Loading a dictionary takes the main thread tens
// of milliseconds, so it is done once this view's first page has finished loading, not on the way
// to it; every view of the view's context is checked from then on.
void enableSpellCheckingOnceLoaded(WebKitWebView* view);

}  // namespace wvs::gtk
