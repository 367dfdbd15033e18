/*
 * Provides a clock for waits that can run faster than real time. now() stretches the real time
 * since gEpoch by the speed, and realDelay() turns a deadline on that clock back into real
 * milliseconds. developmentTimeScale() reads and checks a speed given as text.
 */
#include "webview_shell/wait_clock.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "webview_shell/app_definition.hpp"

namespace wvs {
namespace {

// Read from the loop's thread only, but set before it starts: an atomic keeps the order plain.
std::atomic<double> gSpeed{1.0};
const WaitClock::Clock::time_point gEpoch = WaitClock::Clock::now();

}  // namespace

WaitClock::Clock::time_point WaitClock::now() {
    const double speed = gSpeed.load(std::memory_order_relaxed);
    const auto real = Clock::now();
    if (speed == 1.0) return real;
    // At speed 10, two real seconds after gEpoch read as twenty.
    return gEpoch + std::chrono::duration_cast<Clock::duration>((real - gEpoch) * speed);
}

std::chrono::milliseconds WaitClock::realDelay(Clock::time_point at) {
    const auto left = at - now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
    const double ms = std::chrono::duration<double, std::milli>(left).count() / gSpeed.load(std::memory_order_relaxed);
    // Rounded up so that a wait does not end early: 25 ms left at speed 10 is 2.5, which gives 3.
    return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(std::ceil(ms))));
}

double WaitClock::speed() { return gSpeed.load(std::memory_order_relaxed); }

void WaitClock::setSpeed(double speed) { gSpeed.store(speed, std::memory_order_relaxed); }

std::optional<double> developmentTimeScale(const AppDefinition& app, const char* value) {
    if (!app.config.build.devTrustedCertificate || !value || !*value) return std::nullopt;
    double speed = 0;
    const char* end = value + std::strlen(value);
    const auto [stop, error] = std::from_chars(value, end, speed);
    // The negated comparison also refuses NaN, which from_chars can parse; 1 is refused and 1000
    // accepted.
    if (error != std::errc{} || stop != end || !(speed > 1.0) || speed > 1000.0) return std::nullopt;
    return speed;
}

}  // namespace wvs
