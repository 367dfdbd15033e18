#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace wvs {

struct AppDefinition;

// The clock of the shell's own waits on a page (a load's time-out, the retries of a failed one, the
// patience with a page asked to close). A development build's tests may run it faster, so that a
// minute's time-out is seen in seconds; a release build never does.
class WaitClock {
public:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point now();
    // How long a timer waits, in real time, to reach `at` on this clock (at least 1 ms once it is
    // in the future, so that a timer never spins; zero once it has passed).
    static std::chrono::milliseconds realDelay(Clock::time_point at);
    static double speed();
    // Set once, at start, before any wait.
    static void setSpeed(double speed);
};

// The variable a development build's tests set to run the wait clock faster (a number above 1).
inline constexpr std::string_view kDevTimeScaleVariable = "WEBVIEW_SHELL_DEV_TIME_SCALE";

// The speed a development build's environment asks for (`value`, the variable's text); none for a
// release build, an unset or malformed value, or one outside (1, 1000].
std::optional<double> developmentTimeScale(const AppDefinition& app, const char* value);

}  // namespace wvs
