#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webview_shell/app_folders.hpp"
#include "win32/win32_util.hpp"

namespace {

using testing::EndsWith;

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
    for (const char* text : {"", "Norvalis", "caf\xC3\xA9 \xE2\x9C\x93", "clef \xF0\x9D\x84\x9E outside the BMP"}) {
        EXPECT_EQ(wvs::win32::narrow(wvs::win32::widen(text)), text);
    }
    EXPECT_EQ(wvs::win32::widen("\xF0\x9D\x84\x9E"), std::wstring(L"\xD834\xDD1E"));
    // Malformed input becomes a replacement character instead of vanishing.
    EXPECT_EQ(wvs::win32::widen("a\xFFz"), std::wstring(L"a\xFFFDz"));
}

TEST(Win32Text, ErrorTextCarriesTheCode) {
    EXPECT_THAT(wvs::win32::osErrorText(ERROR_FILE_NOT_FOUND), testing::MatchesRegex(".+ \\(os error 2\\)"));
    EXPECT_THAT(wvs::win32::hresultText(E_INVALIDARG), EndsWith("(0x80070057)"));
}

TEST(KnownFolders, ComeFromTheUsersProfile) {
    const wvs::KnownFolders known = wvs::platformKnownFolders();
    ASSERT_TRUE(known.localData && known.roamingData && known.cache);
    EXPECT_THAT(known.localData->wstring(), EndsWith(L"\\AppData\\Local"));
    EXPECT_THAT(known.roamingData->wstring(), EndsWith(L"\\AppData\\Roaming"));
    EXPECT_EQ(*known.cache, *known.localData);

    const struct {
        wvs::AppFolder folder;
        std::filesystem::path expected;
    } cases[] = {
        {wvs::AppFolder::Profile, *known.localData / "com.norvalisco.desktop"},
        {wvs::AppFolder::Config, *known.roamingData / "com.norvalisco.desktop"},
        {wvs::AppFolder::Data, *known.roamingData / "com.norvalisco.desktop"},
        {wvs::AppFolder::LocalData, *known.localData / "com.norvalisco.desktop"},
        {wvs::AppFolder::Cache, *known.localData / "com.norvalisco.desktop"},
        {wvs::AppFolder::Log, *known.localData / "com.norvalisco.desktop" / "logs"},
    };
    for (const auto& c : cases) {
        auto resolved = wvs::resolveAppFolder(known, "com.norvalisco.desktop", c.folder);
        ASSERT_TRUE(resolved) << resolved.error();
        EXPECT_EQ(*resolved, c.expected);
    }
}

}  // namespace
