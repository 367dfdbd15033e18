/*
 * Checks that an application folder is a base folder plus the application identifier, with logs
 * one level deeper, and that unusable input gives no path instead of a partial one. The first two
 * tests pass base folders in directly, while the last reads them from environment variables that
 * it sets for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "webview_shell/app_folders.hpp"

namespace {

using wvs::AppFolder;

TEST(AppFolders, ResolveUnderTheirBaseFolders) {
    const wvs::KnownFolders known{.roamingData = "/home/u/.config", .localData = "/home/u/.local/share",
                                  .cache = "/home/u/.cache"};
    const struct {
        AppFolder folder;
        const char* expected;
    } cases[] = {
        {AppFolder::Profile, "/home/u/.local/share/com.norvalisco.desktop"},
        {AppFolder::Config, "/home/u/.config/com.norvalisco.desktop"},
        {AppFolder::Data, "/home/u/.config/com.norvalisco.desktop"},
        {AppFolder::LocalData, "/home/u/.local/share/com.norvalisco.desktop"},
        {AppFolder::Cache, "/home/u/.cache/com.norvalisco.desktop"},
        {AppFolder::Log, "/home/u/.local/share/com.norvalisco.desktop/logs"},
    };
    for (const auto& c : cases) {
        auto path = wvs::resolveAppFolder(known, "com.norvalisco.desktop", c.folder);
        ASSERT_TRUE(path) << c.expected;
        EXPECT_EQ(path->string(), c.expected);
    }
}

TEST(AppFolders, UnresolvableBaseOrUnsafeIdentifierFails) {
    // With no base folder set, even a good identifier has nothing to stand on.
    EXPECT_FALSE(wvs::resolveAppFolder({}, "com.norvalisco.desktop", AppFolder::Profile));
    const wvs::KnownFolders known{.localData = "/data"};
    // The base is present here, so only the identifier can cause the failure. An accepted ".."
    // would climb out of /data.
    for (const char* identifier : {"", ".", "..", "a/b", "..\\x"})
        EXPECT_FALSE(wvs::resolveAppFolder(known, identifier, AppFolder::Profile)) << identifier;
}

TEST(AppFolders, XdgVariablesWithHomeFallback) {
    setenv("HOME", "/home/u", 1);
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    // A relative value counts as unset, so the base falls back to HOME plus .config.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    unsetenv("XDG_CACHE_HOME");
    const wvs::KnownFolders known = wvs::platformKnownFolders();
    EXPECT_EQ(known.localData, std::filesystem::path("/srv/data"));
    EXPECT_EQ(known.roamingData, std::filesystem::path("/home/u/.config"));
    EXPECT_EQ(known.cache, std::filesystem::path("/home/u/.cache"));
}

}  // namespace
