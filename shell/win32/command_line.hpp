#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wvs::win32 {

// The WebView2 runtime appends the value of an --edge-webview-switches= argument of its host
// process's command line to its browser's (the SDK's AdditionalBrowserArguments), so whoever starts
// the program could, for one, open a debugging port on the signed-in profile. The program reads no
// argument: the engine runs only in a process whose command line is the program's name alone.

// Whether the command line holds nothing but the program's name (quoted or not) and blanks. A
// quoted name ends at its closing quote; anything else before the end of the line is an argument.
bool holdsOnlyProgramName(std::wstring_view commandLine);

// Starts the program's own file again with its full path alone on the command line, in this
// process's place: shown as this start was asked to show, with its standard handles and allowed to
// take the foreground. Waits for it and answers its exit code. (It is not tied to this process by a
// job: one that ended with it would end the engine's processes too, which may still be writing the
// profile when the program has ended.)
std::expected<int, std::string> runWithoutArguments();

}  // namespace wvs::win32
