#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// The user's base folders as the platform reports them; a folder that cannot be resolved is empty.
struct KnownFolders {
    std::optional<std::filesystem::path> roamingData;  // Windows RoamingAppData, XDG config home
    std::optional<std::filesystem::path> localData;    // Windows LocalAppData, XDG data home
    std::optional<std::filesystem::path> cache;        // Windows LocalAppData, XDG cache home
};

KnownFolders platformKnownFolders();

enum class AppFolder { Profile, Config, Data, LocalData, Cache, Log };

// The application's own folder of one kind, named by its identifier as one path component.
std::expected<std::filesystem::path, std::string> resolveAppFolder(const KnownFolders& known,
                                                                   std::string_view identifier,
                                                                   AppFolder folder);

}  // namespace wvs
