#pragma once

#include <string_view>

namespace wvs {

// The shell's start-up trace, on standard error when the environment holds WVS_TRACE=1 (read once):
// "trace: <ms> ms <milestone>", the time since the program's static initialisation, and a first
// line "trace: clock <ms>" giving the steady clock at that origin, for tools that line the trace up
// with their own clock. It is a diagnostic only: nothing else the program does depends on it.
bool tracing();
void traceMilestone(std::string_view milestone) noexcept;

}  // namespace wvs
