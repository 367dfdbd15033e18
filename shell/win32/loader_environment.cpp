/*
 * Edits the process's own environment: it drops the variables whose names start with WEBVIEW2_ and
 * sets the one for the background colour. The removal would take that one too, so it has to run
 * before the setting.
 */
#include "loader_environment.hpp"

#include <cwchar>
#include <cwctype>

#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// Compared without regard to case, as Windows treats variable names: "webview2_x" matches too.
bool isLoaderVariable(std::wstring_view name) {
    constexpr std::wstring_view kPrefix = L"WEBVIEW2_";
    if (name.size() < kPrefix.size()) return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::towupper(name[i]) != kPrefix[i]) return false;
    return true;
}

}  // namespace

std::vector<std::string> removeLoaderOverrides() {
    // The names are copied out because the views point into the block, which is freed before the
    // removal starts.
    std::vector<std::wstring> names;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // Names start after the first character: "=C:" entries are the shell's drive folders.
            const std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring_view::npos && isLoaderVariable(text.substr(0, equals)))
                names.emplace_back(text.substr(0, equals));
        }
        FreeEnvironmentStringsW(block);
    }
    std::vector<std::string> removed;
    // A variable that could not be removed is left out of the result.
    for (const std::wstring& name : names)
        if (SetEnvironmentVariableW(name.c_str(), nullptr)) removed.push_back(narrow(name));
    return removed;
}

std::wstring defaultBackgroundValue(Rgba8 color) {
    // Eight digits and the terminating null.
    wchar_t text[9] = {};
    std::swprintf(text, 9, L"%02X%02X%02X%02X", color.a, color.r, color.g, color.b);
    return text;
}

void setDefaultBackgroundVariable(Rgba8 color) {
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", defaultBackgroundValue(color).c_str());
}

}  // namespace wvs::win32
