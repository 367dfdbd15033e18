#include "command_line.hpp"

#include <algorithm>

#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr std::wstring_view kBlanks = L" \t";
// STARTUPINFO's flag for a monitor handed over in hStdOutput (missing from MinGW's headers).
constexpr DWORD kStartOnMonitor = 0x00000400;

// A standard handle of this process, made inheritable so that the new process writes where this
// one would (its start-up failures to the same standard error).
HANDLE passedOn(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

bool holdsOnlyProgramName(std::wstring_view commandLine) {
    std::size_t end = 0;
    if (commandLine.starts_with(L'"')) {
        end = commandLine.find(L'"', 1);
        if (end == std::wstring_view::npos) return false;
        ++end;
    } else {
        end = std::min(commandLine.find_first_of(kBlanks), commandLine.size());
    }
    return commandLine.find_first_not_of(kBlanks, end) == std::wstring_view::npos;
}

std::expected<int, std::string> runWithoutArguments() {
    const std::wstring program = programFile().wstring();
    if (program.empty()) return std::unexpected("the program's own file cannot be found: " + osErrorText(GetLastError()));
    std::wstring commandLine = L"\"" + program + L"\"";

    // As this start was asked for: the window's show state, the shortcut that started it, the desktop.
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    startup.lpReserved = nullptr;
    startup.cbReserved2 = 0;
    startup.lpReserved2 = nullptr;
    // A hot key or monitor travels in the standard output's field instead.
    if (!(startup.dwFlags & (STARTF_USEHOTKEY | kStartOnMonitor))) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = passedOn(STD_INPUT_HANDLE);
        startup.hStdOutput = passedOn(STD_OUTPUT_HANDLE);
        startup.hStdError = passedOn(STD_ERROR_HANDLE);
    }

    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started))
        return std::unexpected("the program cannot be started again without its arguments: " +
                               osErrorText(GetLastError()));
    UniqueHandle process(started.hProcess), thread(started.hThread);
    // The user started this process; its window is the new one's to bring forward.
    AllowSetForegroundWindow(started.dwProcessId);
    ResumeThread(thread.get());

    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code))
        return std::unexpected("the program's exit code cannot be read: " + osErrorText(GetLastError()));
    return static_cast<int>(code);
}

}  // namespace wvs::win32
