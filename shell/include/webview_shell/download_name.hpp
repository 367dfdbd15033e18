#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace wvs {

// The name a download is saved under, from the name its page or server suggests: the last path
// component only ("download" when that is empty, "." or ".."), at most `maxBytes` bytes. A longer
// name is shortened at a character boundary and keeps its extension.
std::string downloadFileName(std::string_view suggested, std::size_t maxBytes);

// The n-th name tried when `name` is taken, "report (n).csv", shortened the same way.
std::string numberedFileName(std::string_view name, int n, std::size_t maxBytes);

// How many numbered names are tried before a download is given up.
inline constexpr int kMaxNumberedNames = 9999;

// Answers true when it has taken the name for the download (no one else will be given it), false
// when the name is someone else's, or why no name can be taken there.
using NameReservation = std::function<std::expected<bool, std::string>(const std::string& name)>;

// The download's name, then its numbered names in turn, until `reserve` takes one.
std::expected<std::string, std::string> chooseDownloadName(std::string_view suggested, std::size_t maxBytes,
                                                           const NameReservation& reserve);

}  // namespace wvs
