/*
 * These tests check how a download gets its file name, in three stages that build on each other. A
 * suggested name is first cut down to its last path component and a byte limit, then a number is
 * put into it when it is taken, and finally a search tries such names through a callback until one
 * is reserved. Limits count bytes while the names hold multi-byte letters, so the expected values
 * depend on cuts that fall between whole characters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "webview_shell/download_name.hpp"

namespace {

using wvs::chooseDownloadName;
using wvs::downloadFileName;
using wvs::numberedFileName;

// The count is of copies, not bytes: repeat("報", 80) is 80 letters but 240 bytes.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DownloadName, TakesTheLastComponentAndShortensKeepingTheExtension) {
    const std::string greek = repeat("αβγδεζηθικ", 12);  // 240 bytes
    const std::string cjk = repeat("報告書", 33);          // 297 bytes
    const struct {
        std::string suggested;
        std::size_t max;
        std::string expected;
    } rows[] = {
        {"report.csv", 244, "report.csv"},
        {"../../.config/autostart/x.desktop", 244, "x.desktop"},
        {"/", 244, "download"},
        {"", 244, "download"},
        {"..", 244, "download"},
        {".hidden", 244, ".hidden"},
        {"x" + greek + ".csv", 245, "x" + greek + ".csv"},
        // A byte too long: the cut falls inside the last two-byte letter, which goes whole.
        {"x" + greek + ".csv", 244, "x" + repeat("αβγδεζηθικ", 11) + "αβγδεζηθι" + ".csv"},
        {"a" + cjk + ".csv", 244, "a" + repeat("報告書", 26) + "報" + ".csv"},  // 1 + 237 + 4 bytes
        // What follows a far-away dot is no extension: the name is cut at its end.
        {"a." + std::string(300, 'b'), 20, "a." + std::string(18, 'b')},
        {"archive.tar.gz", 10, "archive.gz"},
    };
    for (const auto& row : rows) {
        const std::string name = downloadFileName(row.suggested, row.max);
        EXPECT_EQ(name, row.expected) << row.suggested;
        // Checked apart from the text, so a row whose expected name was itself too long would
        // still fail.
        EXPECT_LE(name.size(), row.max);
    }
}

// The number goes before the last extension and only the stem gives way to the limit. With 9999
// and a limit of 12, " (9999)" takes 7 bytes and ".csv" 4, which leaves one byte: "r".
TEST(DownloadName, NumbersATakenNameWithinTheLimit) {
    const struct {
        std::string name;
        int n;
        std::size_t max;
        std::string expected;
    } rows[] = {
        {"report.csv", 1, 244, "report (1).csv"},
        {"report", 12, 244, "report (12)"},
        {".hidden", 2, 244, ".hidden (2)"},
        {"archive.tar.gz", 3, 244, "archive.tar (3).gz"},
        {repeat("報", 80) + ".csv", 1, 244, repeat("報", 78) + " (1).csv"},  // 234 + 4 + 4 = 242 bytes
        {"report.csv", 9999, 12, "r (9999).csv"},
    };
    for (const auto& row : rows) EXPECT_EQ(numberedFileName(row.name, row.n, row.max), row.expected) << row.name;
}

// The first name the reservation takes is the download's; its error ends the search.
TEST(DownloadName, ChoosesTheFirstNameItCanReserve) {
    // The set is shared by both searches below. Inserting a name reserves it, so "report (2).csv",
    // won by the first search, is taken for the second, which goes on past (3) to (4).
    std::set<std::string> taken = {"report.csv", "report (1).csv", "report (3).csv"};
    std::vector<std::string> asked;
    auto reserve = [&](const std::string& name) -> std::expected<bool, std::string> {
        asked.push_back(name);
        return taken.insert(name).second;
    };
    EXPECT_EQ(chooseDownloadName("report.csv", 244, reserve), "report (2).csv");
    EXPECT_EQ(chooseDownloadName("report.csv", 244, reserve), "report (4).csv");
    EXPECT_EQ(asked, (std::vector<std::string>{"report.csv", "report (1).csv", "report (2).csv", "report.csv",
                                               "report (1).csv", "report (2).csv", "report (3).csv", "report (4).csv"}));

    auto full = [](const std::string&) -> std::expected<bool, std::string> { return false; };
    EXPECT_FALSE(chooseDownloadName("report.csv", 244, full).has_value());
    auto failing = [](const std::string&) -> std::expected<bool, std::string> {
        return std::unexpected("Permission denied");
    };
    EXPECT_EQ(chooseDownloadName("report.csv", 244, failing).error(), "Permission denied");
}

}  // namespace
