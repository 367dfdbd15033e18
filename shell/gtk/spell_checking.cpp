#include "spell_checking.hpp"

#include <string_view>
#include <vector>

#include "webview_shell/spelling_languages.hpp"

namespace wvs::gtk {

void enableSpellChecking(WebKitWebContext* context) {
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in the order gettext reads them.
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    const std::vector<std::string> languages = spellingLanguages(names);
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace wvs::gtk
