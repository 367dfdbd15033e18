#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wvs {

// Thrown by raiseFatal after the report has been written; caught only at the process's top.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes "thread '<name>' <what> at <file>:<line>:<column>:\n<message>\n" to standard error.
void writeThreadReport(std::string_view what, std::string_view message, const std::source_location& where) noexcept;
// The fatal report: writeThreadReport with "failed".
void writeFatalReport(std::string_view message, const std::source_location& where) noexcept;

// Writes the fatal report and throws FatalError. Never call it from inside a toolkit callback:
// record the error and raise it once control is back in our own frames.
[[noreturn]] void raiseFatal(std::string_view message,
                             std::source_location where = std::source_location::current());

// The name a fatal report gives the calling thread: "main" for the process's main thread, the name
// set with setCurrentThreadName for our own threads, "<unnamed>" otherwise.
std::string currentThreadName();
void setCurrentThreadName(std::string name);
bool isMainThread();
// currentThreadName() without allocating, for reports written from a signal or exception handler
// (the name is cut at 63 bytes there).
const char* signalSafeThreadName() noexcept;

// Makes a stack overflow on the calling thread end the process with
// "\nthread '<name>' has overflowed its stack\nfatal runtime error: stack overflow\n" on standard
// error instead of silently. Called once on the main thread at start, and by Thread for every thread
// it starts; the threads that the toolkit and the engine start are theirs.
void reportStackOverflowOnThisThread();

// Puts the overflow report back in front where a library has since replaced the process's fault
// handler with its own (the JavaScript engine does when it first starts in this process, and its
// handler cannot run on a used-up stack); faults that are not overflows go on to that handler.
// Called at the end of set-up and after the engine may have started. Does nothing where the
// platform's overflow report cannot be displaced.
void keepStackOverflowReport();

}  // namespace wvs
