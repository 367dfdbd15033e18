/*
 * Works out the path of an application folder from the user's known folders and the application
 * identifier, without touching the disk.
 */
#include "webview_shell/app_folders.hpp"

namespace wvs {

std::expected<std::filesystem::path, std::string> resolveAppFolder(const KnownFolders& known,
                                                                   std::string_view identifier,
                                                                   AppFolder folder) {
    // A separator or ".." would lead the joined path somewhere other than a folder directly under
    // the base.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find_first_of("/\\") != std::string_view::npos)
        return std::unexpected("the application identifier is not a single folder name");

    const std::optional<std::filesystem::path>* base = nullptr;
    const char* what = "";
    switch (folder) {
        case AppFolder::Config:
        case AppFolder::Data: base = &known.roamingData; what = "roaming application data"; break;
        case AppFolder::Profile:
        case AppFolder::LocalData:
        case AppFolder::Log: base = &known.localData; what = "local application data"; break;
        case AppFolder::Cache: base = &known.cache; what = "cache"; break;
    }
    // An empty base counts as missing, since joining onto it would give a path relative to the
    // working directory.
    if (!*base || (*base)->empty())
        return std::unexpected(std::string("the user's ") + what + " folder cannot be resolved");

    std::filesystem::path path = **base / std::filesystem::path(std::string(identifier));
    // Profile and LocalData share base/identifier, and the log folder lies inside it.
    if (folder == AppFolder::Log) path /= "logs";
    return path;
}

}  // namespace wvs
