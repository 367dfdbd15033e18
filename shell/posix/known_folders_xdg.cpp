#include <cstdlib>

#include "webview_shell/app_folders.hpp"

namespace wvs {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* underHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / underHome;
}

}  // namespace

KnownFolders platformKnownFolders() {
    return KnownFolders{
        .roamingData = xdgFolder("XDG_CONFIG_HOME", ".config"),
        .localData = xdgFolder("XDG_DATA_HOME", ".local/share"),
        .cache = xdgFolder("XDG_CACHE_HOME", ".cache"),
    };
}

}  // namespace wvs
