#include "spell_checking.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/guard.hpp"
#include "webview_shell/spelling_languages.hpp"
#include "webview_shell/trace.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kTouchedKey = "wvs-spelling-touched";

void enableSpellChecking(WebKitWebContext* context) {
    if (webkit_web_context_get_spell_checking_enabled(context)) return;
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in the order gettext reads them.
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    const std::vector<std::string> languages = spellingLanguages(names);
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    traceMilestone("spelling loaded");
}

void onEditorChanged(WebKitEditorState*, gpointer view);

// Spelling is wanted once the user has pressed a key in the view while its focus is in a field that
// takes text, or clicked and so put the focus there: the engine offers pasting exactly there. A
// field the page focused by itself waits for the user's first key or click in it.
void loadWhenWanted(WebKitWebView* view) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    WebKitEditorState* editor = webkit_web_view_get_editor_state(view);
    if (!webkit_web_context_get_spell_checking_enabled(context)) {
        if (!g_object_get_data(G_OBJECT(view), kTouchedKey) || !webkit_editor_state_is_paste_available(editor)) return;
        enableSpellChecking(context);
    }
    g_signal_handlers_disconnect_by_func(editor, reinterpret_cast<gpointer>(onEditorChanged), view);
    g_signal_handlers_disconnect_by_data(view, reinterpret_cast<gpointer>(&loadWhenWanted));
}

void onEditorChanged(WebKitEditorState*, gpointer view) {
    guardedCallback([&] { loadWhenWanted(static_cast<WebKitWebView*>(view)); });
}

// Before the view's own handler, so that the engine checks the very key that asked for it.
gboolean onKey(GtkWidget* widget, GdkEvent*, gpointer) {
    guardedCallback([&] {
        g_object_set_data(G_OBJECT(widget), kTouchedKey, GINT_TO_POINTER(1));
        loadWhenWanted(WEBKIT_WEB_VIEW(widget));
    });
    return FALSE;
}

// A click counts once the page has moved the focus (or the caret) where it landed: one outside
// the field the page focused by itself leaves it, and wants no spelling.
gboolean onButton(GtkWidget* widget, GdkEvent*, gpointer) {
    guardedCallback([&] { g_object_set_data(G_OBJECT(widget), kTouchedKey, GINT_TO_POINTER(1)); });
    return FALSE;
}

}  // namespace

void checkSpellingWhenTyping(WebKitWebView* view) {
    if (webkit_web_context_get_spell_checking_enabled(webkit_web_view_get_context(view))) return;
    const gpointer tag = reinterpret_cast<gpointer>(&loadWhenWanted);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onKey), tag);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onButton), tag);
    // The editor state lives as long as its view.
    g_signal_connect(webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(onEditorChanged), view);
}

}  // namespace wvs::gtk
