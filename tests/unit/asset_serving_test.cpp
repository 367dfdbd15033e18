/*
 * Checks how a request path at the local origin becomes served content: the path is turned into a
 * table key, fallback keys are tried in order, and a media type is chosen from the bytes first and
 * the path second. Two small providers take the place of a plain asset table: one wraps the
 * program's bundle and records the keys looked up, the other serves whatever files a test lists.
 * The later tests check key building, content sniffing and the path-to-type table separately, so a
 * failure in serving can be traced to one step.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "norvalis/asset_bundle.hpp"
#include "webview_shell/asset_serving.hpp"
#include "webview_shell/media_type.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Keys = std::vector<std::string>;

// Converting char to an unsigned byte keeps the bit pattern, so "\x89" becomes 0x89 whether or not
// char is signed.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Passes lookups on to another provider and notes every key asked for.
class RecordingProvider final : public wvs::AssetProvider {
public:
    // Keeps only a reference, so the wrapped provider must outlive this object.
    explicit RecordingProvider(const wvs::AssetProvider& inner) : inner_(inner) {}
    void setup() override {}
    std::optional<Bytes> find(std::string_view key) const override {
        // Noted before the lookup, so misses are recorded as well, and copied into a string
        // because the view may not outlive the call.
        asked.emplace_back(key);
        return inner_.find(key);
    }
    // This and policyHashes return nothing, as the tests in this group look only at find().
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }

    // Mutable because find() is const but has to add to this list. The order is the order of the
    // lookups.
    mutable Keys asked;

private:
    const wvs::AssetProvider& inner_;
};

// Plain uncompressed content by key.
class MapProvider final : public wvs::AssetProvider {
public:
    // Takes the map by value and moves it in, so a test can pass a braced list of files.
    explicit MapProvider(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}
    void setup() override {}
    std::optional<Bytes> find(std::string_view key) const override {
        const auto it = files_.find(key);
        if (it == files_.end()) return std::nullopt;
        return bytesOf(it->second);
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }

private:
    // std::less<> lets find() search with a string_view directly, without building a string for
    // each lookup.
    std::map<std::string, std::string, std::less<>> files_;
};

// The full lookup order for a key that finds nothing until the root page: "/docs" gives "/docs",
// "/docs.html", "/docs/index.html", "/index.html". It does not suit a key that hits earlier, such
// as "/index", whose second try is already the page; such rows spell out their list.
Keys missesThenRoot(const std::string& key) {
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

// Every request at the local origin ends on the loading page; the path decides only the keys tried
// on the way and the media type.
TEST(LocalAssetServing, RequestPathsOfTheProgram) {
    const norvalis::AssetBundle bundle;
    // The expected bytes come from the bundle itself, so editing the page does not break the test.
    // The dereference relies on the bundle having this key.
    const Bytes page = *bundle.find("/index.html");
    const Keys direct{"/index.html"};
    // Paths are percent-decoded before the lookup, and an invalid byte such as %ff becomes U+FFFD,
    // the bytes EF BF BD. The media type follows the requested path even though the page is what
    // gets served: "/x.css" gives text/css, while "/x.png" and "/x.CSS" are not in the type table
    // and fall back to text/html.
    const struct {
        std::string path;
        Keys asked;
        std::string_view mediaType;
    } cases[] = {
        {"", direct, "text/html"},
        {"/", direct, "text/html"},
        {"/index.html", direct, "text/html"},
        {"/index.html/", direct, "text/html"},
        {"/index%2Ehtml", direct, "text/html"},
        {"/index", {"/index", "/index.html"}, "text/html"},
        {"/INDEX.HTML", missesThenRoot("/INDEX.HTML"), "text/html"},
        {"/a/b/c", missesThenRoot("/a/b/c"), "text/html"},
        {"/docs/", missesThenRoot("/docs"), "text/html"},
        {"//", {"/", "/.html", "/index.html"}, "text/html"},
        {"/x.css", missesThenRoot("/x.css"), "text/css"},
        {"/x.CSS", missesThenRoot("/x.CSS"), "text/html"},
        {"/x.png", missesThenRoot("/x.png"), "text/html"},
        {"/x.json", missesThenRoot("/x.json"), "application/json"},
        {"/x.mjs", missesThenRoot("/x.mjs"), "text/javascript"},
        {"/%ff", missesThenRoot("/\xEF\xBF\xBD"), "text/html"},
        // Decoded slashes and ".." only name table keys; nothing outside the table is read.
        {"/..%2f..%2fetc/passwd", missesThenRoot("/../../etc/passwd"), "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        // A new recorder for each row, so the recorded keys belong to this request alone.
        RecordingProvider recording(bundle);
        const auto served = wvs::serveLocalAsset(recording, c.path);
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(recording.asked, c.asked);
        // The key reported is the one that was found, not the one requested.
        EXPECT_EQ(served->key, "/index.html");
        EXPECT_EQ(served->bytes, page);
        EXPECT_EQ(served->mediaType, c.mediaType);
    }
}

TEST(LocalAssetServing, FallbackOrderAndSniffingWithOtherContent) {
    // "/guide" exists both as a page and as a folder to show which wins. "/logo" has no extension,
    // so its image type can come only from its first bytes.
    const MapProvider files({
        {"/index.html", "<!DOCTYPE html><p>root"},
        {"/guide.html", "guide page"},
        {"/guide/index.html", "guide folder"},
        {"/help/index.html", "help folder"},
        {"/styles.css", "body { color: red }"},
        {"/mislabelled.css", "  <html><p>markup"},
        {"/logo", "\x89PNG\r\n\x1a\n...."},
    });
    const struct {
        const char* path;
        const char* key;
        std::string_view mediaType;
    } cases[] = {
        {"/guide", "/guide.html", "text/html"},           // ".html" comes before "/index.html"
        {"/guide/", "/guide.html", "text/html"},
        {"/help", "/help/index.html", "text/html"},
        {"/styles.css", "/styles.css", "text/css"},
        {"/mislabelled.css", "/mislabelled.css", "text/html"},  // content first, then extension
        {"/logo", "/logo", "image/png"},
        {"/", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = wvs::serveLocalAsset(files, c.path);
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(served->key, c.key);
        // value() throws if a row names a key that is not in the list, so a mistyped row fails
        // clearly.
        EXPECT_EQ(served->bytes, files.find(c.key).value());
        EXPECT_EQ(served->mediaType, c.mediaType);
    }
}

TEST(LocalAssetServing, ClearErrorsForOverlongPathsAndAMissingRootPage) {
    const norvalis::AssetBundle bundle;
    RecordingProvider recording(bundle);
    // The slash plus kMaxLocalRequestPath - 1 letters is exactly the limit, which is still
    // accepted; the request below is one character longer and is refused.
    const auto longest = wvs::serveLocalAsset(recording, "/" + std::string(wvs::kMaxLocalRequestPath - 1, 'a'));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->key, "/index.html");

    // The recorder is reused, so the keys of the accepted request must go before the next check
    // can show that nothing was asked.
    recording.asked.clear();
    const auto overlong = wvs::serveLocalAsset(recording, "/" + std::string(wvs::kMaxLocalRequestPath, '%'));
    ASSERT_FALSE(overlong);
    EXPECT_NE(overlong.error().find("too long"), std::string::npos);
    // The length is checked before any lookup: a refused path never reaches the provider.
    EXPECT_TRUE(recording.asked.empty());

    // Without "/index.html" the last fallback misses too. That is the case that ends in an error,
    // and its text must name the requested path.
    const MapProvider noRoot({{"/app.js", "x"}, {"/app.css", "y"}});
    const auto missing = wvs::serveLocalAsset(noRoot, "/elsewhere");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/elsewhere"), std::string::npos);
}

// A key has one leading slash and no trailing one, except "/" itself. Empty and "." segments are
// dropped, so "a//b/" gives "/a/b", but ".." stays as an ordinary segment and a backslash is an
// ordinary character.
TEST(LocalAssetServing, KeysFromPaths) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"", "/"},
        {"index.html", "/index.html"},
        {"a//b/", "/a/b"},
        {"./a/./b", "/a/b"},
        {"../x", "/../x"},
        {"a\\b", "/a\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(wvs::assetKeyFromPath(c.path), c.key) << c.path;
}

TEST(MediaType, SniffingRecognisesSignaturesOnly) {
    using namespace std::string_view_literals;
    const struct {
        // Contents with zero bytes need the sv suffix. Without it the length would be taken up to
        // the first zero, and the "\0asm" row would be tested as empty text.
        std::string_view content;
        // nullopt means that no signature was recognised, which leaves the choice to the path.
        std::optional<std::string_view> type;
    } cases[] = {
        {"\xEF\xBB\xBF<!doctype html>\n<html>\n", std::nullopt},  // a byte-order mark hides the markup
        {" \t\r\n\f<!DOCTYPE html>", "text/html"},
        {"<!doctype HTML>", "text/html"},
        {"<p>hello", "text/html"},
        {"<!-- note -->", "text/html"},
        {"<html", std::nullopt},  // no space or ">" after the name
        {"<htmlx>", std::nullopt},
        {"<?xml version=\"1.0\"?>", "text/xml"},
        {"%PDF-1.7", "application/pdf"},
        {"\x89PNG\r\n\x1a\n\0\0"sv, "image/png"},
        {"GIF89a", "image/gif"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
        {"\0asm\1\0\0\0"sv, "application/wasm"},
        {"wOF2", "font/woff2"},
        {"{\"a\": 1}", std::nullopt},
        {"body { color: red }", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Views the literal's bytes in place without copying; string literals live for the whole
        // run, so the span stays valid.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size());
        EXPECT_EQ(wvs::sniffMediaType(bytes), c.type) << "content \"" << c.content << "\"";
    }
}

TEST(MediaType, ByTextAfterTheLastFullStop) {
    const struct {
        const char* path;
        std::string_view type;
    } cases[] = {
        {"app.js", "text/javascript"},        {"app.mjs", "text/javascript"},
        {"a.css", "text/css"},                {"a.less", "text/css"},
        {"a.sass", "text/css"},               {"a.styl", "text/css"},
        {"a.csv", "text/csv"},                {"a.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"a.json", "application/json"},       {"a.jsonld", "application/ld+json"},
        {"a.mp4", "video/mp4"},               {"a.bin", "application/octet-stream"},
        {"a.rtf", "application/rtf"},         {"a.svg", "image/svg+xml"},
        {"a.txt", "text/plain"},              {"a.png", "text/html"},
        {"a.JS", "text/html"},                {"archive.tar.css", "text/css"},
        {"css", "text/css"},                  {"dir.d/css", "text/html"},  // no full stop: the whole path
        {".css", "text/css"},                 {"", "text/html"},
    };
    // The lookup uses the text after the last full stop and is case-sensitive. "archive.tar.css"
    // looks up "css", and so does plain "css", but "dir.d/css" looks up "d/css", which is not
    // listed and gives the default text/html.
    for (const auto& c : cases) EXPECT_EQ(wvs::mediaTypeForPath(c.path), c.type) << c.path;
}

}  // namespace
