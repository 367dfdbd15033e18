// The Win32 side of light and dark: the system's setting, its change message, the title bar's
// attribute per Windows build, and the engine's first background handed to its loader.
#include "win32/win32.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "win32/loader_environment.hpp"
#include "win32/window_theme.hpp"

namespace {

using wvs::ColorSchemePreference;

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

TEST(WindowTheme, TheAppsSettingSaysDarkLightOrNothing) {
    // RegSetKeyValueW creates the key when it is missing, so this works for a user who has never
    // had the setting.
    const auto write = [](DWORD value) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value);
    };
    ASSERT_EQ(write(0), ERROR_SUCCESS);
    EXPECT_EQ(wvs::win32::systemColorScheme(), ColorSchemePreference::Dark);
    ASSERT_EQ(write(1), ERROR_SUCCESS);
    EXPECT_EQ(wvs::win32::systemColorScheme(), ColorSchemePreference::Light);
    // A missing value is a third answer of its own and must not be read as light.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    EXPECT_EQ(wvs::win32::systemColorScheme(), ColorSchemePreference::NoPreference);
}

TEST(WindowTheme, OnlyAChangeOfTheColorSetCounts) {
    EXPECT_TRUE(wvs::win32::isColorSetChange(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
    EXPECT_TRUE(wvs::win32::isColorSetChange(reinterpret_cast<LPARAM>(L"immersivecolorset")));
    EXPECT_FALSE(wvs::win32::isColorSetChange(0));
    EXPECT_FALSE(wvs::win32::isColorSetChange(reinterpret_cast<LPARAM>(L"Policy")));
    EXPECT_FALSE(wvs::win32::isColorSetChange(reinterpret_cast<LPARAM>(L"ImmersiveColorSetX")));
}

TEST(WindowTheme, TheTitleBarsAttributeFollowsTheBuild) {
    // An empty attribute means the build has none to set. The neighbours 19040 and 19041 pin the
    // switch from 19 to 20 exactly.
    const struct {
        DWORD build;
        std::optional<DWORD> attribute;
    } rows[] = {{10240, std::nullopt}, {17134, std::nullopt}, {17763, 19}, {18363, 19}, {19040, 19},
                {19041, 20},          {19045, 20},          {22000, 20}, {26100, 20}};
    for (const auto& row : rows) EXPECT_EQ(wvs::win32::darkTitleBarAttribute(row.build), row.attribute) << row.build;
}

TEST(LoaderEnvironment, TheEnginesBackgroundIsTheProgramsOwnAfterTheOthersAreGone) {
    EXPECT_EQ(wvs::win32::defaultBackgroundValue(wvs::kDarkBackground), L"FF202020");
    EXPECT_EQ(wvs::win32::defaultBackgroundValue(wvs::kLightBackground), L"FFFFFFFF");
    // Alpha comes last in the colour but first in the text, and each byte takes two upper-case
    // digits: 01, A2, 0B with alpha 00 gives 0001A20B.
    EXPECT_EQ(wvs::win32::defaultBackgroundValue({0x01, 0xA2, 0x0B, 0x00}), L"0001A20B");

    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"FFFF0000");
    wvs::win32::removeLoaderOverrides();
    // With no buffer, zero means the variable is gone; one that exists but is empty would report 1
    // for its terminator.
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr, 0), 0u);
    wvs::win32::setDefaultBackgroundVariable(wvs::kDarkBackground);
    wchar_t value[16] = {};
    // On success the count leaves out the terminator, hence 8 for eight digits.
    ASSERT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 16), 8u);
    EXPECT_STREQ(value, L"FF202020");
    // The environment belongs to the whole process, so the variable is removed again before other
    // tests run.
    wvs::win32::removeLoaderOverrides();
}

}  // namespace
