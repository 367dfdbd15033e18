/*
 * Turns locale names into a list of spelling languages, keeping their order and falling back to
 * "en_US" when none is usable.
 */
#include "webview_shell/spelling_languages.hpp"

#include <algorithm>

namespace wvs {
namespace {

// "de_CH.UTF-8@euro" -> "de_CH".
std::string_view withoutCodesetAndModifier(std::string_view name) {
    return name.substr(0, name.find_first_of(".@"));
}

// Without an underscore, find gives npos and the whole tag is the language.
std::string_view languageOf(std::string_view tag) { return tag.substr(0, tag.find('_')); }

bool plausibleLanguage(std::string_view language) {
    return language.size() >= 2 && language.size() <= 3 &&
           std::ranges::all_of(language, [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::vector<std::string> spellingLanguages(std::span<const std::string_view> localeNames) {
    std::vector<std::string> languages;
    for (std::string_view name : localeNames) {
        const std::string_view tag = withoutCodesetAndModifier(name);
        // "C", "POSIX", "C.UTF-8" and anything else that is no ISO 639 code name no language.
        if (!plausibleLanguage(languageOf(tag))) continue;
        // Only the first region of a language is kept: "de_CH.UTF-8", "de_AT", "fr_FR" gives
        // "de_CH", "fr_FR".
        const bool known = std::ranges::any_of(
            languages, [&](const std::string& kept) { return languageOf(kept) == languageOf(tag); });
        if (!known) languages.emplace_back(tag);
    }
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace wvs
