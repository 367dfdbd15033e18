/*
 * Switches on the engine's spell checking, in languages derived from the user's locale, when a
 * view's load first finishes; the setting belongs to the context, so views sharing one share it.
 */
#include "spell_checking.hpp"

#include <string_view>
#include <vector>

#include "webview_shell/guard.hpp"
#include "webview_shell/spelling_languages.hpp"

namespace wvs::gtk {
namespace {

void enableSpellChecking(WebKitWebContext* context) {
    // A later view on the same context stops here and keeps the languages already chosen.
    if (webkit_web_context_get_spell_checking_enabled(context)) return;
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in the order gettext reads them.
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    const std::vector<std::string> languages = spellingLanguages(names);
    // These pointers borrow from `languages`, which must stay unchanged until the call below; the
    // null ends the array.
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

// A failed load finishes too.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        if (event != WEBKIT_LOAD_FINISHED) return;
        // One-shot: later navigations in this view no longer come here.
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(onLoadChanged), nullptr);
        enableSpellChecking(webkit_web_view_get_context(view));
    });
}

}  // namespace

void enableSpellCheckingOnceLoaded(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

}  // namespace wvs::gtk
