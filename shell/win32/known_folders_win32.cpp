/*
 * Looks up the current user's roaming and local application-data folders, the local one serving
 * for the cache as well.
 */
#include "win32_util.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include "webview_shell/app_folders.hpp"

namespace wvs {
namespace {

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // The buffer has to be freed even when the call fails, so ownership is taken before the result
    // is checked.
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
    if (FAILED(result) || !raw || !*raw) return std::nullopt;
    return std::filesystem::path(raw);
}

}  // namespace

KnownFolders platformKnownFolders() {
    auto local = knownFolder(FOLDERID_LocalAppData);
    return KnownFolders{
        .roamingData = knownFolder(FOLDERID_RoamingAppData),
        .localData = local,
        .cache = local,
    };
}

}  // namespace wvs
