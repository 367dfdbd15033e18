// Whose site a window shows: the registrable part of a host, hosts in their own letters only where
// those cannot pose as others, when the bar above the page shows and what it says, popups' titles.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webview_shell/host_display.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/page_dialogs.hpp"

namespace {

using wvs::OriginBar;

TEST(RegistrableDomain, FollowsThePublicSuffixList) {
    const struct {
        const char* host;
        const char* registrable;  // "" for none
    } cases[] = {
        {"app.example.com", "example.com"},
        {"example.com", "example.com"},
        {"a.b.c.example.co.uk", "example.co.uk"},
        {"co.uk", ""},
        {"com", ""},
        // Private suffixes name each user's site.
        {"evil.github.io", "evil.github.io"},
        {"github.io", ""},
        // Wildcards and their exceptions: *.ck, !www.ck.
        {"shop.a.ck", "shop.a.ck"},
        {"www.ck", "www.ck"},
        {"x.www.ck", "www.ck"},
        // A suffix the list does not know is one label.
        {"login.corp.internal-test", "corp.internal-test"},
        // International suffixes in the ASCII form engines report.
        {"shop.example.xn--55qx5d.cn", "example.xn--55qx5d.cn"},
        {"example.com.", "example.com"},
        {"127.0.0.1", ""},
        {"[::1]", ""},
        {"", ""},
        {"a..example.com", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wvs::registrableDomain(c.host).value_or(""), c.registrable) << c.host;
    EXPECT_GT(wvs::publicSuffixRules().size(), 5000u);
}

TEST(Punycode, DecodesTheExamplesAndRefusesWhatIsNot) {
    EXPECT_EQ(wvs::decodePunycode("mnchen-3ya"), "münchen");
    EXPECT_EQ(wvs::decodePunycode("55qx5d"), "公司");
    EXPECT_EQ(wvs::decodePunycode("80ak6aa92e"), "аррӏе");  // Cyrillic letters that read "apple"
    EXPECT_EQ(wvs::decodePunycode("abc-"), "abc");
    for (const char* bad : {"!!", "a-é", "99999999999999999", "zzzzzzzzzzzzzz"})
        EXPECT_FALSE(wvs::decodePunycode(bad)) << bad;
}

TEST(ShownHost, OwnLettersOnlyWhereTheyCannotPoseAsOthers) {
    const struct {
        const char* host;
        const char* lead;
        const char* registrable;
    } cases[] = {
        {"login.example.com", "login.", "example.com"},
        {"example.com", "", "example.com"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"co.uk", "", "co.uk"},
        {"www.xn--mnchen-3ya.de", "www.", "münchen.de"},
        // Cyrillic posing as Latin stays in its ASCII form, as does any other script.
        {"xn--80ak6aa92e.com", "", "xn--80ak6aa92e.com"},
        {"login.xn--80ak6aa92e.com", "login.", "xn--80ak6aa92e.com"},
        {"xn--55qx5d.example.com", "xn--55qx5d.", "example.com"},
        // A Latin letter for phonetics ("ɑpple", U+0251) is no letter of a name.
        {"xn--pple-p5b.com", "", "xn--pple-p5b.com"},
        {"xn--pple-koa.com", "", "äpple.com"},
        // Punycode that does not decode is shown as it is.
        {"xn--!!.com", "", "xn--!!.com"},
    };
    for (const auto& c : cases) {
        const auto shown = wvs::showHost(c.host);
        EXPECT_EQ(shown.lead, c.lead) << c.host;
        EXPECT_EQ(shown.registrable, c.registrable) << c.host;
    }
}

TEST(OriginBar, ShowsWhereTheWindowIsWhenItIsNotTheApplication) {
    const std::optional<std::string> hosted = "https://app.example.com";
    const char* own = "wvshell://localhost";
    using S = OriginBar::Security;
    const struct {
        const char* address;
        bool popup;
        bool trusted;
        bool shown;
        const char* host;
        S security;
        bool openable;
    } cases[] = {
        {"https://app.example.com/login", false, true, false, "", S::Secure, false},
        {"https://app.example.com/a?b#c", false, true, false, "", S::Secure, false},
        {"wvshell://localhost/index.html", false, true, false, "", S::Secure, false},
        // Another port, another scheme or a subdomain is another origin.
        {"https://app.example.com:8443/login", false, true, true, "app.example.com:8443", S::Secure, true},
        {"http://app.example.com/login", false, false, true, "app.example.com", S::NotSecure, true},
        {"https://login.example.com/", false, true, true, "login.example.com", S::Secure, true},
        {"http://phish.example.net/session-expired", false, false, true, "phish.example.net", S::NotSecure, true},
        {"https://bad-cert.example.net/", false, false, true, "bad-cert.example.net", S::NotSecure, true},
        // A popup always shows where it is, the application's pages included.
        {"https://app.example.com/sso", true, true, true, "app.example.com", S::Secure, true},
        {"about:blank", true, false, true, "about:blank", S::NoConnection, false},
        {"about:blank", false, false, true, "about:blank", S::NoConnection, false},
    };
    for (const auto& c : cases) {
        const auto bar = wvs::originBar(c.address, hosted, own, c.popup, c.trusted);
        ASSERT_EQ(bar.has_value(), c.shown) << c.address;
        if (!bar) continue;
        EXPECT_EQ(bar->host.text(), c.host) << c.address;
        EXPECT_EQ(bar->security, c.security) << c.address;
        EXPECT_EQ(bar->openable.has_value(), c.openable) << c.address;
        if (bar->openable) {
            EXPECT_EQ(*bar->openable, c.address);
        }
    }
    // The registrable part is the one emphasised.
    EXPECT_EQ(wvs::originBar("https://a.b.example.co.uk/", hosted, own, false, true)->host.registrable, "example.co.uk");
}

TEST(PopupTitle, TheSiteComesFirst) {
    EXPECT_EQ(wvs::popupTitle("https://login.example.net/x", "Norvalis - Sign in"), "login.example.net \u2014 Norvalis - Sign in");
    EXPECT_EQ(wvs::popupTitle("https://login.example.net/x", ""), "login.example.net");
    EXPECT_EQ(wvs::popupTitle("https://xn--80ak6aa92e.com/", "Apple"), "xn--80ak6aa92e.com \u2014 Apple");
    EXPECT_EQ(wvs::popupTitle("about:blank", "Report"), "about:blank \u2014 Report");
    EXPECT_EQ(wvs::popupTitle("http://127.0.0.1:18450/expired", "Sign in"), "127.0.0.1:18450 \u2014 Sign in");
}

TEST(ScriptDialogPacing, ALoopOfDialogsCanBeStopped) {
    using Clock = wvs::ScriptDialogPacing::Clock;
    using namespace std::chrono_literals;
    const auto t0 = Clock::time_point{} + 100s;
    wvs::ScriptDialogPacing pacing;
    // The first dialog is plain; one that follows within a few seconds offers to stop them.
    EXPECT_TRUE(pacing.opening(t0).show);
    EXPECT_FALSE(pacing.opening(t0).offerToStop);
    pacing.closed(t0 + 1s, false);
    EXPECT_TRUE(pacing.opening(t0 + 1200ms).offerToStop);
    pacing.closed(t0 + 2s, false);
    // A dialog long after the last is plain again.
    EXPECT_FALSE(pacing.opening(t0 + 10s).offerToStop);
    EXPECT_TRUE(pacing.opening(t0 + 4s).offerToStop);
    pacing.closed(t0 + 4s, true);
    EXPECT_FALSE(pacing.opening(t0 + 5s).show);
    EXPECT_FALSE(pacing.opening(t0 + 500s).show);
    // Until the page's next document.
    pacing.documentCommitted();
    EXPECT_TRUE(pacing.opening(t0 + 501s).show);
    EXPECT_FALSE(pacing.opening(t0 + 501s).offerToStop);
    // A page being left shows none on its way out; the next document may again.
    pacing.leaving();
    EXPECT_FALSE(pacing.opening(t0 + 502s).show);
    pacing.documentCommitted();
    EXPECT_TRUE(pacing.opening(t0 + 503s).show);
}

TEST(FullscreenNotice, NamesTheSiteAndTheWayOut) {
    const auto notice = wvs::fullscreenNotice("https://video.example.net/watch?v=1");
    EXPECT_EQ(notice.headline, "video.example.net is now full screen");
    EXPECT_EQ(notice.hint, "Press Esc to exit full screen");
    EXPECT_EQ(wvs::fullscreenNotice("about:blank").headline, "This page is now full screen");
}

}  // namespace
