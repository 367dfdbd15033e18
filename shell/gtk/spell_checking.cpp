#include "spell_checking.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/guard.hpp"
#include "webview_shell/spelling_languages.hpp"
#include "webview_shell/trace.hpp"

namespace wvs::scripts {
std::string_view spellingTrigger();
}

namespace wvs::gtk {
namespace {

// The script's world and message handler; neither is visible to pages.
constexpr const char* kWorld = "wvs-spelling";
constexpr const char* kHandler = "wvsSpelling";
constexpr const char* kScriptKey = "wvs-spelling-trigger";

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

void onTyping(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer context) {
    guardedCallback([&] {
        enableSpellChecking(static_cast<WebKitWebContext*>(context));
        // Its job is done for this manager's documents: later ones go without it.
        if (auto* script = static_cast<WebKitUserScript*>(g_object_get_data(G_OBJECT(manager), kScriptKey))) {
            webkit_user_content_manager_remove_script(manager, script);
            g_object_set_data(G_OBJECT(manager), kScriptKey, nullptr);
        }
    });
}

}  // namespace

void checkSpellingWhenTyping(WebKitWebView* view) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (webkit_web_context_get_spell_checking_enabled(context)) return;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    if (g_object_get_data(G_OBJECT(manager), kScriptKey)) return;  // a view sharing it has it already
    const std::string source(scripts::spellingTrigger());
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                                nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    g_object_set_data_full(G_OBJECT(manager), kScriptKey, script,
                           [](gpointer held) { webkit_user_script_unref(static_cast<WebKitUserScript*>(held)); });
    // The context outlives every view, and so every manager that holds this handler.
    g_signal_connect(manager, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(onTyping),
                     context);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandler, kWorld);
}

}  // namespace wvs::gtk
