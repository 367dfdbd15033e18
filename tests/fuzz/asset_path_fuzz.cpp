// Request paths at the program's own origin: the input is the path as it appears in the address.
// It is answered from the program's real asset bundle and from a small table that records every
// key it is asked for.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "norvalis/asset_bundle.hpp"
#include "webview_shell/asset_serving.hpp"
#include "webview_shell/text.hpp"

namespace {

class RecordingProvider final : public wvs::AssetProvider {
public:
    mutable std::vector<std::string> asked;

    void setup() override {}
    std::optional<std::vector<std::uint8_t>> find(std::string_view key) const override {
        asked.emplace_back(key);
        const auto found = content().find(std::string(key));
        if (found == content().end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries() const override { return {}; }
    std::vector<std::string_view> policyHashes(std::string_view) const override { return {}; }

    static const std::map<std::string, std::string>& content() {
        static const std::map<std::string, std::string> table = {
            {"/index.html", "<!doctype html><title>root</title>"},
            {"/app.js", "export {}"},
            {"/docs/index.html", "<!doctype html><title>docs</title>"},
            {"/about.html", "<!doctype html><title>about</title>"},
            {"/a b", "space"},
            {"/\xc3\xa9", "e-acute"},
            {"/\xef\xbf\xbd", "replacement"},
            {"/..", "dot-dot"},
            {"/x/../y", "kept"},
        };
        return table;
    }
};

const norvalis::AssetBundle& bundle() {
    static const norvalis::AssetBundle assets;
    return assets;
}

const std::map<std::string, std::vector<std::uint8_t>, std::less<>>& bundleContent() {
    static const auto content = [] {
        std::map<std::string, std::vector<std::uint8_t>, std::less<>> out;
        for (const auto& [key, stored] : bundle().entries()) out.emplace(std::string(key), *bundle().find(key));
        return out;
    }();
    return content;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (!part.empty() && part != ".") out.push_back(part);
    }
    return out;
}

// A key names a table entry: "/" then non-empty components other than ".".
void checkKeyShape(std::string_view key) {
    FUZZ_REQUIRE(key.starts_with('/'));
    if (key == "/") return;
    FUZZ_REQUIRE(key.find("//") == std::string_view::npos);
    FUZZ_REQUIRE(!key.ends_with('/') && !key.ends_with("/.") && key.find("/./") == std::string_view::npos);
    FUZZ_REQUIRE(wvs::assetKeyFromPath(key) == key);
}

std::string percentEncodeAll(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out.push_back('%');
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string lossy(std::string_view text) { return *wvs::percentDecode(text, wvs::PercentDecoding::Lossy); }

// Whether every "%" of the text starts an escape of two hex digits.
bool wellFormedEscapes(std::string_view text) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

void checkDecoding(std::string_view text) {
    const std::string decoded = lossy(text);
    FUZZ_REQUIRE(fuzz::isUtf8(decoded));
    // Strict decoding fails exactly where an escape is malformed; where it does not, the two
    // differ only in what lossy decoding replaces.
    const auto strict = wvs::percentDecode(text, wvs::PercentDecoding::Strict);
    FUZZ_REQUIRE(strict.has_value() == wellFormedEscapes(text));
    if (strict) FUZZ_REQUIRE(wvs::replaceInvalidUtf8(*strict) == decoded);
    const std::string throughEscapes = lossy(percentEncodeAll(text));
    if (fuzz::isUtf8(text)) FUZZ_REQUIRE(throughEscapes == text);
    if (text.find('%') == std::string_view::npos) {
        // Without escapes the text only loses its ill-formed bytes, escaped or not.
        FUZZ_REQUIRE(decoded == throughEscapes);
        if (fuzz::isUtf8(text)) FUZZ_REQUIRE(decoded == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    checkDecoding(path);
    checkKeyShape(wvs::assetKeyFromPath(path));

    // The real bundle answers every path that is not too long, from its own entries only.
    const auto served = wvs::serveLocalAsset(bundle(), path);
    if (path.size() > wvs::kMaxLocalRequestPath) {
        FUZZ_REQUIRE(!served && served.error() == "local request path too long");
        return 0;
    }
    FUZZ_REQUIRE(served.has_value());
    const auto entry = bundleContent().find(served->key);
    FUZZ_REQUIRE(entry != bundleContent().end() && served->bytes == entry->second);
    FUZZ_REQUIRE(!served->mediaType.empty());

    // At most four keys are tried, each a proper key; the first names the decoded path's
    // components, and the answer comes from the last, the first that exists.
    RecordingProvider table;
    const auto answer = wvs::serveLocalAsset(table, path);
    FUZZ_REQUIRE(answer.has_value());
    FUZZ_REQUIRE(!table.asked.empty() && table.asked.size() <= 4);
    for (const std::string& key : table.asked) {
        checkKeyShape(key);
        FUZZ_REQUIRE(fuzz::isUtf8(key));
    }
    for (std::size_t i = 0; i + 1 < table.asked.size(); ++i)
        FUZZ_REQUIRE(!RecordingProvider::content().contains(table.asked[i]));
    FUZZ_REQUIRE(answer->key == table.asked.back());
    const std::string& expected = RecordingProvider::content().at(answer->key);
    FUZZ_REQUIRE(std::string(answer->bytes.begin(), answer->bytes.end()) == expected);
    std::string_view trimmed = path;
    if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    const std::string decoded = lossy(trimmed);
    if (!components(decoded).empty()) FUZZ_REQUIRE(components(table.asked.front()) == components(decoded));
    return 0;
}
