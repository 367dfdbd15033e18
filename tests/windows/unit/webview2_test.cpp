// The WebView2 binding's pieces that run without a browser runtime: the loader as shipped beside
// the program, the private origin served from the real asset table (with the Windows build's own
// Brotli decoder), and the settings and scripts a web view is given.
#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norvalis/asset_bundle.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/local_response.hpp"
#include "win32/engine.hpp"
#include "win32/webview2_loader.hpp"
#include "win32/webview2_settings.hpp"
#include "win32/win32_util.hpp"

namespace {

using testing::HasSubstr;

TEST(WebView2Loader, LoadsBesideTheProgramAndFindsNoRuntimeUnderWine) {
    // Without the SDK there is no loader to test, so the test is skipped and not failed.
    if (!wvs::win32::hasWebView2Binding()) GTEST_SKIP() << "built without the WebView2 SDK";
    auto loader = wvs::win32::WebView2Loader::load();
    ASSERT_TRUE(loader) << loader.error();
    EXPECT_EQ(loader->path(), wvs::win32::programFolder() / L"WebView2Loader.dll");
    // The real loader's own answer: Wine has no runtime, so the program takes its dialog path.
    auto version = loader->availableBrowserVersion();
    // The message is evaluated only when the assertion fails, that is when a version is present,
    // so dereferencing it there is valid.
    ASSERT_FALSE(version) << wvs::win32::narrow(*version);
    EXPECT_THAT(version.error(), HasSubstr("WebView2 Runtime"));
}

TEST(WebView2Loader, AFolderWithoutItIsAnErrorThatNamesTheFile) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The temporary folder exists but this subfolder does not, so loading fails for want of the
    // file, and the error has to carry both its name and the system's code.
    auto loader = wvs::win32::WebView2Loader::load(std::filesystem::path(temp) / L"no-such-folder");
    ASSERT_FALSE(loader);
    EXPECT_THAT(loader.error(), HasSubstr("WebView2Loader.dll\" cannot be loaded: "));
    EXPECT_THAT(loader.error(), HasSubstr("(os error "));
}

// Copies the bytes one for one, without any conversion, so the byte-order mark can be compared as
// it is.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every path under the origin gets the same page; only the media type follows the path's ending.
// So /x.css is the HTML document labelled text/css, while /a/b/c and /x.png are labelled
// text/html.
TEST(PrivateOrigin, ServesTheExpandedPageWithTheMediaTypeOfThePath) {
    const norvalis::AssetBundle assets;
    const struct {
        const char* uri;
        const char* mediaType;
    } cases[] = {
        {"http://wvshell.localhost/", "text/html"},
        {"http://wvshell.localhost", "text/html"},
        {"http://wvshell.localhost/index.html", "text/html"},
        {"http://wvshell.localhost/index.html/", "text/html"},
        {"http://wvshell.localhost/index%2Ehtml", "text/html"},
        {"http://wvshell.localhost/INDEX.HTML", "text/html"},
        {"http://wvshell.localhost/a/b/c?query#part", "text/html"},
        {"http://wvshell.localhost/x.png", "text/html"},
        {"http://wvshell.localhost/x.css", "text/css"},
        {"http://wvshell.localhost/app.mjs", "text/javascript"},
        {"http://wvshell.localhost/data.json", "application/json"},
        {"http://wvshell.localhost/favicon.ico", "image/vnd.microsoft.icon"},
    };
    for (const auto& c : cases) {
        const auto response = wvs::answerLocalRequest(&assets, c.uri, wvs::kHostLocalOrigin);
        EXPECT_EQ(response.status, 200) << c.uri;
        EXPECT_EQ(response.mediaType, c.mediaType) << c.uri;
        // The page as stored, expanded: a byte-order mark, then the document.
        EXPECT_TRUE(text(response.body).starts_with("\xEF\xBB\xBF<!doctype html>\n<html>\n")) << c.uri;
        EXPECT_THAT(text(response.body), HasSubstr("<p>Chargement de Norvalis...</p>")) << c.uri;
    }
    const auto page = wvs::answerLocalRequest(&assets, "http://wvshell.localhost/", wvs::kHostLocalOrigin);
    // The whole list is compared, so one additional header would fail the test.
    EXPECT_EQ(page.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/html"}}));
}

TEST(PrivateOrigin, OtherOriginsAreNotServed) {
    const norvalis::AssetBundle assets;
    // Each address misses the origin in one way: another scheme, a port, another host, a host that
    // merely begins with the right name, or no web address at all.
    for (const char* uri : {"https://wvshell.localhost/", "http://wvshell.localhost:8080/", "http://localhost/",
                            "http://other.localhost/index.html", "http://wvshell.localhost.example/",
                            "wvshell://localhost/", "about:blank", "not an address"}) {
        const auto response = wvs::answerLocalRequest(&assets, uri, wvs::kHostLocalOrigin);
        EXPECT_EQ(response.status, 404) << uri;
        EXPECT_EQ(response.reason, "Not Found") << uri;
    }
    // Without an asset table even the right address is answered with 404, and the null pointer is
    // not followed.
    EXPECT_EQ(wvs::answerLocalRequest(nullptr, "http://wvshell.localhost/", wvs::kHostLocalOrigin).status, 404);
}

TEST(WebViewSettings, TheMainWindowGetsItsSwitches) {
    const wvs::WindowDefinition main = norvalis::mainWindowDefinition();
    const auto settings = wvs::win32::webViewSettings(main);
    // The main window's own definition is the starting point, so a change to its switches shows
    // here first.
    EXPECT_EQ(settings.script, TRUE);
    EXPECT_EQ(settings.statusBar, FALSE);
    EXPECT_EQ(settings.zoomControl, FALSE);
    EXPECT_EQ(settings.devTools, FALSE);
    EXPECT_EQ(settings.generalAutofill, TRUE);

    // A copy with four switches turned round, to show that each reaches its setting. The
    // JavaScript one is stated negatively: javascriptDisabled set to true gives script FALSE.
    wvs::WindowDefinition other = main;
    other.javascriptDisabled = true;
    other.zoomHotkeysEnabled = true;
    other.devtools = true;
    other.generalAutofillEnabled = false;
    const auto changed = wvs::win32::webViewSettings(other);
    EXPECT_EQ(changed.script, FALSE);
    EXPECT_EQ(changed.statusBar, FALSE) << "the status bar stays off whatever the definition says";
    EXPECT_EQ(changed.zoomControl, TRUE);
    EXPECT_EQ(changed.devTools, TRUE);
    EXPECT_EQ(changed.generalAutofill, FALSE);
}

TEST(WebViewSettings, ZoomShortcutsAreCtrlWithPlusMinusOrZero) {
    // Both the main keyboard and the number pad are covered. A digit's virtual key code equals its
    // character, hence '0'.
    for (UINT key : {UINT{VK_OEM_PLUS}, UINT{VK_OEM_MINUS}, UINT{VK_ADD}, UINT{VK_SUBTRACT}, UINT{'0'}, UINT{VK_NUMPAD0}}) {
        EXPECT_TRUE(wvs::win32::isZoomShortcut(key, true)) << key;
        // The second argument says whether Ctrl is held; the same keys without it remain ordinary
        // typing.
        EXPECT_FALSE(wvs::win32::isZoomShortcut(key, false)) << key;
    }
    // Neighbours of the zoom keys and other common shortcuts must not be taken for zooming, even
    // with Ctrl held.
    for (UINT key : {UINT{'1'}, UINT{'P'}, UINT{'F'}, UINT{VK_F5}, UINT{VK_NUMPAD1}, UINT{VK_MULTIPLY}})
        EXPECT_FALSE(wvs::win32::isZoomShortcut(key, true)) << key;
}

TEST(WebViewSettings, TheEngineArguments) {
    const std::string defaults(wvs::win32::kDefaultBrowserArguments);
    // Without a proxy the arguments pass through unchanged.
    EXPECT_EQ(wvs::win32::browserArguments(defaults, std::nullopt), defaults);
    auto proxy = wvs::Url::parse("http://proxy.example:3128");
    ASSERT_TRUE(proxy);
    // The parsed URL is written in its normal form, which adds the final slash that the input did
    // not have.
    EXPECT_EQ(wvs::win32::browserArguments(defaults, *proxy), defaults + " --proxy-server=http://proxy.example:3128/");
    // The separating blank appears only when there is something before it.
    EXPECT_EQ(wvs::win32::browserArguments("", *proxy), "--proxy-server=http://proxy.example:3128/");
}

TEST(DevelopmentCertificate, OnlyTheConfiguredCertificateForTheConfiguredHost) {
    // The body is split over two lines so that the second case, with the same characters on one
    // line and CRLF endings, shows that line breaks do not count.
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\nAbCd+/==\n-----END CERTIFICATE-----\n";
    const std::optional<wvs::DevTrustedCertificate> trusted = wvs::DevTrustedCertificate{"127.0.0.1", pem};
    // The host must match as text, so localhost does not stand for 127.0.0.1. The other
    // certificate differs in a single character, U against V. In the last case both bodies are
    // empty and therefore equal, yet that must not count as a match.
    const struct {
        const char* name;
        std::optional<wvs::DevTrustedCertificate> trusted;
        std::string host;
        std::string presented;
        bool accepted;
    } cases[] = {
        {"the same certificate", trusted, "127.0.0.1", pem, true},
        {"other line breaks", trusted, "127.0.0.1",
         "-----BEGIN CERTIFICATE-----\r\nMIIBszCCAVmgAwIBAgIUAbCd+/==\r\n-----END CERTIFICATE-----\r\n", true},
        {"a release build", std::nullopt, "127.0.0.1", pem, false},
        {"another host", trusted, "127.0.0.2", pem, false},
        {"the host's name instead of its address", trusted, "localhost", pem, false},
        {"another certificate", trusted, "127.0.0.1",
         "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIV\nAbCd+/==\n-----END CERTIFICATE-----\n", false},
        {"no certificate", trusted, "127.0.0.1", "", false},
        {"armour only", wvs::DevTrustedCertificate{"127.0.0.1", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----"},
         "127.0.0.1", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wvs::win32::isTrustedDevelopmentCertificate(c.trusted, c.host, c.presented), c.accepted) << c.name;
}

TEST(DocumentScripts, RunInTheMainFrameOnlyWhateverTheirLastLine) {
    // The closing brace stands on a line of its own; directly behind the script it would become
    // part of the trailing comment and the block would never close.
    EXPECT_EQ(wvs::win32::mainFrameOnly("var x = 1; // trailing comment"),
              "if (window === window.top) {\nvar x = 1; // trailing comment\n}\n");
    // Labels become script string literals, quotes and line separators included.
    EXPECT_EQ(wvs::win32::jsonString("main"), "\"main\"");
    // The bytes E2 80 A8 are U+2028, which JavaScript before ES2019 took as a line end inside a
    // string literal, so it is written as an escape.
    EXPECT_EQ(wvs::win32::jsonString("a\"b\xE2\x80\xA8"), "\"a\\\"b\\u2028\"");
}

// Two draws being unequal rules out a constant key; it does not measure how random the keys are.
TEST(BridgeKey, DrawnFromTheSystemAndDifferentEachTime) {
    const wvs::BridgeKey a = wvs::drawBridgeKey(), b = wvs::drawBridgeKey();
    EXPECT_NE(a, b);
    // Two hexadecimal digits a byte, so 32 digits are a key of 16 bytes.
    EXPECT_EQ(wvs::toHex(a).size(), 32u);
}

}  // namespace
