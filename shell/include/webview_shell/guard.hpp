#pragma once

#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace wvs {

// The one way code of ours is entered from frames that are not ours: a toolkit signal, an engine
// event, a COM completion handler, a plug-in's or the application's command handler. An exception
// must never unwind through those frames (C code and COM cannot carry it), so each such entry runs
// its body inside `guarded`, which turns an exception into a value.

// The description of the exception being handled: its what() text, or a fixed text for a thrown
// value that is no std::exception. Call only from inside a catch block.
std::string describeCurrentException() noexcept;

// Writes "thread '<name>' caught at <file>:<line>:<column>:\n<description>\n" to standard error:
// the callback's work was lost, the process goes on.
void reportEscapedException(const std::string& description, const std::source_location& where) noexcept;

// Runs body(). If it throws, runs recover(description) and returns what recover returns (recover
// must not throw; answering a bridge call with an error text is the typical recovery).
template <class Body, class Recover>
auto guarded(Body&& body, Recover&& recover) noexcept -> std::invoke_result_t<Body&> {
    try {
        return body();
    } catch (...) {
        return recover(describeCurrentException());
    }
}

// For callbacks from the toolkit, the engine or COM: the exception is reported on standard error
// and `fallback` is returned (for a void body, nothing).
template <class Body>
void guardedCallback(Body&& body, std::source_location where = std::source_location::current()) noexcept
    requires std::is_void_v<std::invoke_result_t<Body&>>
{
    guarded(body, [&](const std::string& description) { reportEscapedException(description, where); });
}

template <class Body, class Result = std::invoke_result_t<Body&>>
Result guardedCallback(Body&& body, Result fallback, std::source_location where = std::source_location::current()) noexcept {
    return guarded(body, [&](const std::string& description) {
        reportEscapedException(description, where);
        return std::move(fallback);
    });
}

// For callbacks that must still act when their body throws (refuse a decision, drop a request):
// the exception is reported on standard error, then `recover()` runs and its result is returned.
template <class Body, class Recover>
auto guardedCallbackOr(Body&& body, Recover&& recover, std::source_location where = std::source_location::current()) noexcept
    -> std::invoke_result_t<Body&> {
    return guarded(body, [&](const std::string& description) {
        reportEscapedException(description, where);
        return recover();
    });
}

}  // namespace wvs
