#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// A later start of a program that is already running hands over to the running instance, which
// brings its window forward. How long it waits for that answer (a healthy instance answers at
// once), and for an instance on its way out to let go of the profile (an ending instance waits
// that long at most for its engine to let go of it).
inline constexpr std::chrono::milliseconds kActivationPatience{5000};
inline constexpr std::chrono::milliseconds kExitPatience{5000};

// What a later start says when the running instance did not come forward, in its dialog and in its
// start-up failure: `productName` is the program's, `holder` the process that holds the profile
// where the platform can tell.
std::string alreadyRunningMessage(std::string_view productName, std::optional<long> holder);

}  // namespace wvs
