#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "win32.hpp"

namespace wvs::win32 {

// UTF-8 <-> UTF-16. Invalid input is replaced with U+FFFD rather than dropped.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "<system message> (os error <code>)", the system's text for a Win32 error code.
std::string osErrorText(DWORD code);
// The same for an HRESULT.
std::string hresultText(HRESULT result);
// An HRESULT as "0x8007139F".
std::string hresultCode(HRESULT result);

// The full path of the running program's file; empty when the system cannot say.
std::filesystem::path programFile();

// Whether two paths name the same existing file (the same volume and file index), however each is
// written (short names, letter case, links).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A message-only window of a class of the shell's own (registered at its first use): it receives
// what is sent or posted to it and is never shown; `self` is kept in its user data. Null, with the
// system's error set, when it cannot be made.
// Registers a window class of this module once per name (later calls with the name do nothing);
// false when the system refuses it, with GetLastError saying why. No background brush unless given.
bool registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr, UINT style = 0);

HWND makeMessageWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* name, void* self);

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// An optional system function, looked up at run time so that older systems still load the program.
template <class Function>
Function lookUp(const wchar_t* module, const char* name, bool load = false) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle && load) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!handle) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace wvs::win32
