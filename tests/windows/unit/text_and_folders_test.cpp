/*
 * Checks the conversions between Windows' own forms and the program's: UTF-16 and UTF-8 text,
 * error codes and messages, the raw command line, and the user's folders. Most tests run a table
 * of cases through one function. Folders go through two steps, first the known folders asked from
 * the system, then the application's own path built on them. What depends on the machine, such as
 * message wording or the profile's location, is matched only by its ending or pattern.
 */
#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webview_shell/app_folders.hpp"
#include "win32/command_line.hpp"
#include "win32/win32_util.hpp"

namespace {

using testing::EndsWith;

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
    // The texts cover UTF-8 sequences of one to four bytes, and the empty string, which must come
    // back empty.
    for (const char* text : {"", "Norvalis", "caf\xC3\xA9 \xE2\x9C\x93", "clef \xF0\x9D\x84\x9E outside the BMP"}) {
        EXPECT_EQ(wvs::win32::narrow(wvs::win32::widen(text)), text);
    }
    // U+1D11E needs a surrogate pair: less 0x10000 it is 0xD11E, whose upper bits 0x34 give D834
    // and lower ten bits 0x11E give DD1E.
    EXPECT_EQ(wvs::win32::widen("\xF0\x9D\x84\x9E"), std::wstring(L"\xD834\xDD1E"));
    // Malformed input becomes a replacement character instead of vanishing.
    EXPECT_EQ(wvs::win32::widen("a\xFFz"), std::wstring(L"a\xFFFDz"));
}

TEST(Win32Text, ErrorTextCarriesTheCode) {
    // Win32 codes are shown in decimal and HRESULTs in hexadecimal; the wording before them varies
    // with the system's language.
    EXPECT_THAT(wvs::win32::osErrorText(ERROR_FILE_NOT_FOUND), testing::MatchesRegex(".+ \\(os error 2\\)"));
    EXPECT_THAT(wvs::win32::hresultText(E_INVALIDARG), EndsWith("(0x80070057)"));
}

// What a start by name alone looks like, and anything that could carry a switch to the engine.
TEST(CommandLine, OnlyTheProgramsNameCounts) {
    // Blanks and tabs after the name are allowed, but text directly behind the closing quote
    // already counts as more than the name.
    const struct {
        const wchar_t* line;
        bool nameOnly;
    } cases[] = {
        {L"\"C:\\Program Files\\Norvalis\\Norvalis.exe\"", true},
        {L"\"C:\\Norvalis\\Norvalis.exe\" \t ", true},
        {L"Norvalis.exe", true},
        {L"C:\\Norvalis\\Norvalis.exe  ", true},
        {L"", true},
        {L"Norvalis.exe --edge-webview-switches=--remote-debugging-port=9222", false},
        {L"\"C:\\Norvalis\\Norvalis.exe\" \"--edge-webview-switches=--x\"", false},
        {L"\"C:\\Norvalis\\Norvalis.exe\"--edge-webview-switches=--x", false},
        {L"Norvalis.exe\t--first", false},
        // An unterminated quote: where the name ends is anyone's reading.
        {L"\"C:\\Norvalis\\Norvalis.exe --edge-webview-switches=--x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::win32::holdsOnlyProgramName(c.line), c.nameOnly) << wvs::win32::narrow(c.line);
}

TEST(KnownFolders, ComeFromTheUsersProfile) {
    const wvs::KnownFolders known = wvs::platformKnownFolders();
    ASSERT_TRUE(known.localData && known.roamingData && known.cache);
    EXPECT_THAT(known.localData->wstring(), EndsWith(L"\\AppData\\Local"));
    EXPECT_THAT(known.roamingData->wstring(), EndsWith(L"\\AppData\\Roaming"));
    // Cache and local data are one folder here, so Profile, LocalData and Cache resolve alike
    // below, and Log lies beneath them.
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
