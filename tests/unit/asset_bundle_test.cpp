/*
 * Checks the page built into the program from both sides: what a lookup returns after expansion,
 * and the compressed stream stored behind it. One expected text, kLoadingPage, is compared with
 * the lookup result, the file in the source tree, the output of the program's expander and that of
 * a separate decoder, so a fault in one of them shows as a disagreement. The last test feeds
 * damaged streams and tight size limits to the expander directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "norvalis/asset_bundle.hpp"
#include "support/brotli_walk.hpp"
#include "webview_shell/brotli_expand.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Binary mode keeps the final CR LF as it is on disk. A file that cannot be opened gives an empty
// buffer, which then shows up as a mismatch with the expected page.
Bytes distPage() {
    std::ifstream in(NORVALIS_DIST_DIR "/index.html", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The loading page as it must come out: BOM, ten lines, LF line ends but CR LF after the last.
constexpr std::string_view kLoadingPage =
    "\xEF\xBB\xBF<!doctype html>\n"
    "<html>\n"
    "  <head>\n"
    "    <meta charset=\"UTF-8\" />\n"
    "    <title>Norvalis</title>\n"
    "  </head>\n"
    "  <body>\n"
    "    <p>Chargement de Norvalis...</p>\n"
    "  </body>\n"
    "</html>\r\n";

TEST(AssetBundle, FindExpandsTheLoadingPage) {
    const norvalis::AssetBundle bundle;
    const auto page = bundle.find("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, bytesOf(kLoadingPage));
    // The checkout must keep the file's line ends (it is marked -text for that).
    EXPECT_EQ(distPage(), bytesOf(kLoadingPage));
}

TEST(AssetBundle, FindMatchesKeysExactly) {
    const norvalis::AssetBundle bundle;
    // The last key carries an explicit length of 12, so the NUL after the 11 visible characters
    // belongs to it. A lookup that compared keys as C strings would wrongly find the page.
    const std::string_view misses[] = {
        "", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index", "//index.html", "/./index.html",
        "/index.htm", "/index.html ", std::string_view("/index.html\0", 12),
    };
    for (std::string_view key : misses) EXPECT_FALSE(bundle.find(key)) << "key \"" << key << "\"";
}

TEST(AssetBundle, ConcurrentFindsExpandIntoTheirOwnBuffers) {
    const norvalis::AssetBundle bundle;
    const Bytes expected = bytesOf(kLoadingPage);
    // Each thread counts its failures in its own element, so no lock is needed. The vector must
    // keep its size while the threads run, since they hold a reference to it.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto page = bundle.find("/index.html");
                if (!page || *page != expected) ++wrong[t];
                if (page) std::ranges::fill(*page, 0);  // scribbling on one result must not reach another
            }
        });
    // The counts may be read only after every thread has joined.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(AssetBundle, EntriesAreTheStoredStreamsInPlace) {
    const norvalis::AssetBundle bundle;
    const auto entries = bundle.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "/index.html");
    const auto stored = entries[0].second;
    // A stream smaller than the page shows that the entry holds the compressed form, which the
    // expander must then turn back into the exact page.
    EXPECT_LT(stored.size(), kLoadingPage.size());
    EXPECT_FALSE(std::ranges::equal(stored, kLoadingPage, [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_EQ(wvs::brotliExpand(stored).value_or(Bytes{}), bytesOf(kLoadingPage));
    // Constant data, handed out without copying.
    EXPECT_EQ(bundle.entries()[0].second.data(), stored.data());
}

TEST(AssetBundle, PolicyHashesAreEmpty) {
    const norvalis::AssetBundle bundle;
    // The page that exists, an unknown path and the empty key are all answered alike, with an
    // empty list and no failure.
    for (std::string_view key : {"/index.html", "/other.html", ""}) EXPECT_TRUE(bundle.policyHashes(key).empty()) << key;
}

// An independent decoder checks the stored stream's form: what the build step asked the encoder
// for, and that the page cannot be rebuilt without the format's static dictionary.
TEST(StoredPageStream, IsOneFinalMetaBlockWithA22BitWindowAndDictionaryWords) {
    const norvalis::AssetBundle bundle;
    // The list of entries is a temporary, but the span points into the bundle's constant data and
    // so stays valid after this statement.
    const auto stored = bundle.entries().at(0).second;
    const auto walk = testing_support::walkBrotliStream(stored);
    ASSERT_TRUE(walk) << walk.error();
    EXPECT_EQ(walk->output, bytesOf(kLoadingPage));
    EXPECT_EQ(walk->windowBits, 22);
    ASSERT_EQ(walk->metaBlocks.size(), 1u);
    EXPECT_TRUE(walk->metaBlocks[0].isLast);
    EXPECT_TRUE(walk->metaBlocks[0].compressed);
    EXPECT_EQ(walk->metaBlocks[0].length, kLoadingPage.size());

    // Without any dictionary word the checks below would have nothing to look at, so the test
    // stops here.
    ASSERT_FALSE(walk->dictionaryWords.empty());
    // Transform 0 leaves a word unchanged, so any other number means that the word was altered on
    // its way into the output.
    EXPECT_TRUE(std::ranges::any_of(walk->dictionaryWords, [](const auto& w) { return w.transform != 0; }))
        << "no dictionary word goes through a transform";
    // The brackets keep neighbouring words apart, so a search cannot match across the end of one
    // word and the start of the next.
    std::string words;
    for (const auto& w : walk->dictionaryWords) words += "[" + w.text + "]";
    EXPECT_NE(words.find("charset"), std::string::npos) << words;
    EXPECT_NE(words.find("doctype"), std::string::npos) << words;
}

TEST(BrotliExpand, RejectsDamagedStreamsAndOversizedOutput) {
    const norvalis::AssetBundle bundle;
    const auto storedSpan = bundle.entries().at(0).second;
    const Bytes stored(storedSpan.begin(), storedSpan.end());
    // The limit is inclusive: the page has 167 bytes, so a limit of 167 expands it and 166 is
    // refused.
    const std::size_t size = kLoadingPage.size();

    Bytes trailing = stored;
    trailing.push_back(0);
    const struct {
        const char* name;
        Bytes stream;
        std::size_t limit;
        // Holds only a part of the message, so the wording around it can change freely.
        const char* error;  // nullptr: expands to the page
    } cases[] = {
        {"whole stream", stored, wvs::kMaxExpandedAssetBytes, nullptr},
        {"limit exactly the page size", stored, size, nullptr},
        {"limit one byte short", stored, size - 1, "over the limit"},
        {"tiny limit", stored, 1, "over the limit"},
        {"zero limit", stored, 0, "over the limit"},
        {"cut in half", Bytes(stored.begin(), stored.begin() + stored.size() / 2), wvs::kMaxExpandedAssetBytes, "truncated"},
        {"empty", {}, wvs::kMaxExpandedAssetBytes, "truncated"},
        {"byte after the end", trailing, wvs::kMaxExpandedAssetBytes, "after the end"},
        // Window bits marked as the large-window variant, which RFC 7932 streams never use.
        {"invalid window", {0x11, 0x00}, wvs::kMaxExpandedAssetBytes, "corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = wvs::brotliExpand(c.stream, c.limit);
        if (!c.error) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, bytesOf(kLoadingPage));
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        }
    }
}

}  // namespace
