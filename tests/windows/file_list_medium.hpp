#pragma once
// The medium a file manager hands over for a drag of files: CF_HDROP, a DROPFILES header, then each
// path with its terminator, then one more terminator. Shared by the tests that play such a drag.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace wvs_test {

inline HRESULT fileListMedium(const std::vector<std::wstring>& files, STGMEDIUM* medium) {
    // The closing empty string, and for an empty list the terminator of its (absent) first path:
    // a reader stops at the first empty string, never past the end.
    std::size_t characters = files.empty() ? 2 : 1;
    for (const auto& file : files) characters += file.size() + 1;
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    if (!global) return E_OUTOFMEMORY;
    auto* header = static_cast<DROPFILES*>(GlobalLock(global));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const auto& file : files) {
        std::memcpy(text, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
        text += file.size() + 1;
    }
    GlobalUnlock(global);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = global;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

}  // namespace wvs_test
