#pragma once

#include <string_view>

namespace wvs {

// The shell's start-up trace, on standard error when the environment holds WVS_TRACE=1 (read once):
// "trace: <ms> ms <milestone>", the time since the program's static initialisation, and a first
// line "trace: clock <ms>" giving the steady clock at that origin, for tools that line the trace up
// with their own clock. It is a diagnostic only: nothing else the program does depends on it.
// `detail` follows the milestone's text (a reason, a window's label); joined here, so that callers
// in callbacks build no text that could throw.
bool tracing();
void traceMilestone(std::string_view milestone, std::string_view detail = {}) noexcept;

}  // namespace wvs
