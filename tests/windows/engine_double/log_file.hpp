// The one log both doubles write to (the loader's and dwmapi.dll's): the file WV2_DOUBLE_LOG names.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace wv2double {

// Appends one line. The file is opened per line, so that what is written survives a process that
// ends abruptly.
inline void appendLogLine(const std::string& line) {
    static const std::wstring path = [] {
        wchar_t text[MAX_PATH * 2] = {};
        const DWORD size = GetEnvironmentVariableW(L"WV2_DOUBLE_LOG", text, MAX_PATH * 2);
        return std::wstring(text, size < MAX_PATH * 2 ? size : 0);
    }();
    if (path.empty()) return;
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file) return;
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace wv2double
