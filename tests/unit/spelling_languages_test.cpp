/*
 * Feeds lists of locale names to the function that picks spell-checking languages and compares the
 * outcome, order included.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "webview_shell/spelling_languages.hpp"

namespace {

TEST(SpellingLanguages, FromTheLocaleNames) {
    using Names = std::vector<std::string_view>;
    using Languages = std::vector<std::string>;
    // Codeset and modifier are cut off and repeats merged. A bare language gives way to its
    // regional form: fr_CA, fr, pt_BR, pt become fr_CA and pt_BR, while nl stays because no
    // regional nl is listed. Without a usable language the answer is en_US.
    const struct {
        const char* name;
        Names localeNames;  // as GLib lists them for the environment
        Languages languages;
    } cases[] = {
        {"LANG=de_CH.UTF-8", {"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}, {"de_CH"}},
        {"LANG=en_US.UTF-8", {"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
        {"modifier dropped", {"ca_ES.UTF-8@valencia", "ca_ES.UTF-8", "ca_ES@valencia", "ca_ES", "ca", "C"},
         {"ca_ES"}},
        {"LANGUAGE=fr_CA:pt_BR:fr", {"fr_CA", "fr", "pt_BR", "pt", "C"}, {"fr_CA", "pt_BR"}},
        {"a bare language kept", {"nl", "de_DE", "de", "C"}, {"nl", "de_DE"}},
        {"three-letter code", {"fil_PH.UTF-8", "fil_PH", "fil", "C"}, {"fil_PH"}},
        {"C locale", {"C.UTF-8", "C"}, {"en_US"}},
        {"POSIX", {"POSIX", "C"}, {"en_US"}},
        {"nothing", {}, {"en_US"}},
        {"no language in a name", {"UTF-8", "1", "C"}, {"en_US"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wvs::spellingLanguages(c.localeNames), c.languages);
    }
}

}  // namespace
