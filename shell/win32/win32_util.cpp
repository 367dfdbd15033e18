/*
 * Converts text between UTF-8 and UTF-16, words system errors, identifies files and makes window
 * classes and message-only windows. Error text starts as the system's UTF-16 message, is trimmed
 * and narrowed, and then gets its code appended. A message window goes through class registration
 * first, so callers need no separate step. The set of registered class names is the only state
 * kept between calls.
 */
#include "win32_util.hpp"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wvs::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. Because the length is passed explicitly, no terminating null
    // is counted: the two bytes of "é" give a length of 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

namespace {

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocates this buffer, so it must go back through LocalFree; that happens on
    // return, after narrow has copied the text.
    std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    // For a code without a message the pointer stays null and the length 0, which ends as "unknown
    // error".
    std::wstring_view text(buffer ? buffer : L"", length);
    // System messages usually end in a line break, which would separate the text from the code
    // appended after it.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    return text.empty() ? std::string("unknown error") : narrow(text);
}

}  // namespace

std::string osErrorText(DWORD code) {
    return systemMessage(code) + " (os error " + std::to_string(code) + ")";
}

std::string hresultCode(HRESULT result) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    return hex;
}

std::string hresultText(HRESULT result) {
    return systemMessage(static_cast<DWORD>(result)) + " (" + hresultCode(result) + ")";
}

std::filesystem::path programFile() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller length proves the path
        // complete. Otherwise the buffer doubles: 260, 520, 1040 and so on.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

std::optional<BY_HANDLE_FILE_INFORMATION> fileIdentity(const std::filesystem::path& path) {
    // Access 0 asks for attributes only, and full sharing leaves other users of the file
    // undisturbed. Backup semantics let directories be opened too.
    UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return info;
}

}  // namespace

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = fileIdentity(a);
    const auto second = fileIdentity(b);
    // A path that cannot be opened has no identity, so two spellings of one missing file compare
    // as different.
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

bool registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background, UINT style) {
    static std::set<std::wstring> registered;
    // Only the name is compared: a later call with another procedure, brush or style keeps the
    // first registration.
    if (registered.contains(name)) return true;
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.style = style;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.hbrBackground = background;
    description.lpszClassName = name;
    if (!RegisterClassExW(&description)) return false;
    // Recorded only after success, so a refused name can be tried again.
    registered.insert(name);
    return true;
}

HWND makeMessageWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* name, void* self) {
    if (!registerWindowClass(className, procedure)) return nullptr;
    HWND window = CreateWindowExW(0, className, name, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Set after creation, so the procedure finds zero in the user data for messages sent while the
    // window is being created, such as WM_CREATE.
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return window;
}

}  // namespace wvs::win32
