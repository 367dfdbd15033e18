#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// The languages to check spelling in, from the user's locale names in order of preference (as the
// C library and GLib list them: "de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"): each as
// "language_COUNTRY" or "language", without codeset or modifier, one per language (the first and
// most specific name of each), in the same order. The C and POSIX locales name no language: a
// user whose locale says nothing more gets English, the language of their messages.
std::vector<std::string> spellingLanguages(std::span<const std::string_view> localeNames);

}  // namespace wvs
