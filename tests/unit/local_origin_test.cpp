// Who is the program's own origin, and what its requests are answered, for both ways a backend
// serves it: the same decisions whatever the engine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norvalis/asset_bundle.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/local_response.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/window_definition.hpp"

namespace {

using wvs::kHostLocalOrigin;
using wvs::kSchemeLocalOrigin;
using wvs::PrivateOrigin;

// A document address is local only when it starts exactly with the origin and "/": a form with
// user information, a port, another case or a longer host is another origin.
TEST(PrivateOrigin, DocumentAddressesAndReportedOrigins) {
    const struct {
        const PrivateOrigin& origin;
        const char* address;
        bool local;
    } addresses[] = {
        {kHostLocalOrigin, "http://wvshell.localhost/", true},
        {kHostLocalOrigin, "http://wvshell.localhost/index.html?x#y", true},
        {kHostLocalOrigin, "http://u@wvshell.localhost/", false},
        {kHostLocalOrigin, "http://wvshell.localhost:8080/", false},
        {kHostLocalOrigin, "http://wvshell.localhost", false},
        {kHostLocalOrigin, "http://wvshell.localhost.example/", false},
        {kHostLocalOrigin, "http://WVSHELL.localhost/", false},
        {kHostLocalOrigin, "https://wvshell.localhost/", false},
        {kHostLocalOrigin, "wvshell://localhost/", false},
        {kHostLocalOrigin, "", false},
        {kSchemeLocalOrigin, "wvshell://localhost/", true},
        {kSchemeLocalOrigin, "wvshell://localhost:1/", false},
        {kSchemeLocalOrigin, "http://wvshell.localhost/", false},
    };
    for (const auto& row : addresses)
        EXPECT_EQ(row.origin.holdsAddress(row.address), row.local) << row.origin.origin << " " << row.address;

    EXPECT_TRUE(kSchemeLocalOrigin.isOrigin("wvshell://localhost"));
    EXPECT_TRUE(kHostLocalOrigin.isOrigin("http://wvshell.localhost"));
    for (const char* origin : {"", "null", "wvshell://localhost/", "wvshell://LOCALHOST", "wvshell://localhost:1",
                               "https://127.0.0.1:18443", "http://wvshell.localhost", "wvshell-ipc://localhost"})
        EXPECT_FALSE(kSchemeLocalOrigin.isOrigin(origin)) << origin;
}

// Exactly the origin is served from the asset table, with the media type as the one header; other
// origins, another port or user information get 404 and no asset.
TEST(LocalResponse, ServedOnlyAtExactlyTheOrigin) {
    const norvalis::AssetBundle assets;
    const struct {
        const PrivateOrigin& origin;
        const char* uri;
        int status;
        const char* mediaType;
    } rows[] = {
        {kSchemeLocalOrigin, "wvshell://localhost/", 200, "text/html"},
        {kSchemeLocalOrigin, "wvshell://localhost/style.css", 200, "text/css"},
        {kSchemeLocalOrigin, "wvshell://localhost:8080/", 404, "text/plain; charset=utf-8"},
        {kSchemeLocalOrigin, "wvshell://other/", 404, "text/plain; charset=utf-8"},
        {kHostLocalOrigin, "http://wvshell.localhost/a/b?q", 200, "text/html"},
        {kHostLocalOrigin, "http://u@wvshell.localhost/", 404, "text/plain; charset=utf-8"},
        {kHostLocalOrigin, "http://wvshell.localhost:8080/", 404, "text/plain; charset=utf-8"},
        {kHostLocalOrigin, "https://wvshell.localhost/", 404, "text/plain; charset=utf-8"},
        {kHostLocalOrigin, "wvshell://localhost/", 404, "text/plain; charset=utf-8"},
        {kHostLocalOrigin, "not an address", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& row : rows) {
        const wvs::LocalResponse response = wvs::answerLocalRequest(&assets, row.uri, row.origin);
        EXPECT_EQ(response.status, row.status) << row.uri;
        EXPECT_EQ(response.reason, row.status == 200 ? "OK" : "Not Found") << row.uri;
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", row.mediaType}}))
            << row.uri;
        EXPECT_FALSE(response.body.empty()) << row.uri;
    }
    EXPECT_EQ(wvs::answerLocalRequest(nullptr, "wvshell://localhost/", kSchemeLocalOrigin).status, 404);
    const wvs::LocalResponse failed = wvs::internalErrorResponse("the request could not be read");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(std::string(failed.body.begin(), failed.body.end()), "the request could not be read");
}

// A window's first page, the same on both backends: an external address as it is, a local page at
// the backend's origin, however many slashes its path starts with.
TEST(PrivateOrigin, AWindowsFirstAddress) {
    EXPECT_EQ(wvs::initialAddress(norvalis::mainWindowDefinition().address, kSchemeLocalOrigin),
              norvalis::hostedSignInAddress());
    const struct {
        const PrivateOrigin& origin;
        const char* path;
        const char* address;
    } rows[] = {
        {kHostLocalOrigin, "index.html", "http://wvshell.localhost/index.html"},
        {kHostLocalOrigin, "/a/b.html", "http://wvshell.localhost/a/b.html"},
        {kSchemeLocalOrigin, "index.html", "wvshell://localhost/index.html"},
        {kSchemeLocalOrigin, "//a/b.html", "wvshell://localhost/a/b.html"},
        {kSchemeLocalOrigin, "", "wvshell://localhost/"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wvs::initialAddress(wvs::LocalPageAddress{row.path}, row.origin), row.address) << row.path;
}

// Whose document a page is, the same on both backends: an opaque origin names no one.
TEST(DocumentOrigin, NamedForWebAddressesNoneWhenOpaque) {
    const struct {
        const char* address;
        std::optional<std::string> origin;
    } rows[] = {
        {"https://app.example.com:8443/login?x=1", "https://app.example.com:8443"},
        {"http://wvshell.localhost/index.html", "http://wvshell.localhost"},
        {"data:text/html,x", std::nullopt},
        {"about:blank", std::nullopt},
        {"file:///etc/hostname", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(wvs::documentOrigin(row.address), row.origin) << row.address;
}

}  // namespace
