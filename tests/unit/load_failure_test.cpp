/*
 * Checks what becomes of a failed page load: the words shown for it, the error page built from it,
 * and whether the load is repeated without the user. The tests describe a failure through one
 * helper and pass it to describeLoadFailure, loadFailedPage or retriesByItself, while isTryAgain
 * is given two bare addresses. The same failure can get different words depending on the program's
 * name and on whether the network is up, so both are passed in beside it. Page tests search the
 * finished markup for text that must or must not occur, which ties them to its exact wording and
 * escaping.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "webview_shell/load_failure.hpp"

namespace {

using wvs::CertificateProblem;
using wvs::LoadError;
using wvs::LoadFailure;

constexpr const char* kAddress = "https://127.0.0.1:18443/login";

// Only the error has to be given; the defaults stand for a load of kAddress with no certificate
// problem, no form sent and no reason from the engine. Arguments go by position, so a test that
// needs sentForm has to fill the two before it, as `kAddress, {}, true` does.
LoadFailure failed(LoadError error, std::string address = kAddress, std::optional<CertificateProblem> certificate = {},
                   bool sentForm = false, std::string reason = {}) {
    LoadFailure failure;
    failure.error = error;
    failure.certificate = certificate;
    failure.address = std::move(address);
    failure.engineReason = std::move(reason);
    failure.sentForm = sentForm;
    return failure;
}

// Which words each failure gets, with the network up or down.
TEST(LoadFailureWords, SayWhatHappenedToWhichHost) {
    // The heading is compared whole, but explanationHas need only occur somewhere in the
    // explanation, so the sentence around it can be reworded freely. An empty certificate on a
    // Certificate row means that the kind of problem is unknown, which must still give a heading
    // and a general explanation.
    const struct {
        LoadError error;
        std::optional<CertificateProblem> certificate;
        bool network;
        const char* heading;
        const char* explanationHas;
    } rows[] = {
        {LoadError::CannotConnect, {}, true, "Norvalis can't reach 127.0.0.1", "refused"},
        {LoadError::NameNotResolved, {}, true, "Norvalis can't reach 127.0.0.1", "could not be found"},
        {LoadError::ConnectionLost, {}, true, "Norvalis can't reach 127.0.0.1", "closed"},
        {LoadError::TimedOut, {}, true, "127.0.0.1 took too long to respond", "sent no page"},
        {LoadError::Offline, {}, true, "You're offline", "not connected"},
        // A connection that fails while the system says the network is down is the network's fault.
        {LoadError::CannotConnect, {}, false, "You're offline", "not connected"},
        {LoadError::NameNotResolved, {}, false, "You're offline", "not connected"},
        {LoadError::TimedOut, {}, false, "You're offline", "not connected"},
        // A certificate is wrong whatever the network says.
        {LoadError::Certificate, CertificateProblem::UnknownIssuer, false, "The connection to 127.0.0.1 isn't private", "authority"},
        {LoadError::Certificate, CertificateProblem::Expired, true, "The connection to 127.0.0.1 isn't private", "expired"},
        {LoadError::Certificate, CertificateProblem::NotYetValid, true, "The connection to 127.0.0.1 isn't private", "not valid yet"},
        {LoadError::Certificate, CertificateProblem::WrongName, true, "The connection to 127.0.0.1 isn't private", "another site"},
        {LoadError::Certificate, CertificateProblem::Revoked, true, "The connection to 127.0.0.1 isn't private", "revoked"},
        {LoadError::Certificate, {}, true, "The connection to 127.0.0.1 isn't private", "not valid"},
        {LoadError::Other, {}, true, "Norvalis can't load this page", "went wrong"},
    };
    for (const auto& row : rows) {
        const LoadFailure failure = failed(row.error, kAddress, row.certificate);
        const auto words = wvs::describeLoadFailure(failure, "Norvalis", row.network);
        // Rows have no name, so the error's number and the network flag are printed to show which
        // one failed.
        EXPECT_EQ(words.heading, row.heading) << static_cast<int>(row.error) << " network " << row.network;
        EXPECT_NE(words.explanation.find(row.explanationHas), std::string::npos) << words.explanation;
    }
}

TEST(LoadFailureWords, NameTheHostWithoutPortOrPath) {
    // The host is also put in lower case: App.Example.com:8443 with its path, query and fragment
    // comes out as app.example.com.
    const auto words = wvs::describeLoadFailure(failed(LoadError::TimedOut, "https://App.Example.com:8443/a/b?c#d"),
                                                "Norvalis", true);
    EXPECT_EQ(words.heading, "app.example.com took too long to respond");
    // An address that does not parse is named whole rather than dropped.
    EXPECT_EQ(wvs::describeLoadFailure(failed(LoadError::CannotConnect, "not an address"), "N", true).heading,
              "N can't reach not an address");
}

// CannotConnect appears on both sides: it is retried when a plain page was loaded, and not once
// sentForm is true. The form flag therefore outweighs the kind of error, while a certificate
// failure is held back by its kind alone.
TEST(LoadFailureRetry, FormsAndCertificatesWaitForTheUser) {
    EXPECT_TRUE(wvs::retriesByItself(failed(LoadError::CannotConnect)));
    EXPECT_TRUE(wvs::retriesByItself(failed(LoadError::TimedOut)));
    EXPECT_TRUE(wvs::retriesByItself(failed(LoadError::Offline)));
    EXPECT_FALSE(wvs::retriesByItself(failed(LoadError::CannotConnect, kAddress, {}, true)));
    EXPECT_FALSE(wvs::retriesByItself(failed(LoadError::Certificate, kAddress, CertificateProblem::Expired)));
}

// The page is markup the engine shows as given: what the page or the server named must stay text.
TEST(LoadFailedPage, ShowsAddressAndReasonAsTextWithOneWayOn) {
    // The address carries a quote, angle brackets, an ampersand and a fragment, and the reason
    // carries angle brackets, so each route into the markup has something to escape. An unescaped
    // quote would end the link's href early.
    const LoadFailure failure = failed(LoadError::CannotConnect, "https://127.0.0.1:18443/a?x=\"<b>\"&y=1#part", {}, false,
                                       "Could not connect to <127.0.0.1>: Connection refused");
    const std::string page = wvs::loadFailedPage(failure, "Norvalis", true);
    // The heading is used twice, as title and as h1, and its apostrophe is expected as &#39; in
    // both.
    EXPECT_NE(page.find("<title>Norvalis can&#39;t reach 127.0.0.1</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>Norvalis can&#39;t reach 127.0.0.1</h1>"), std::string::npos);
    EXPECT_NE(page.find("https://127.0.0.1:18443/a?x=&quot;&lt;b&gt;&quot;&amp;y=1#part"), std::string::npos);
    EXPECT_NE(page.find("Could not connect to &lt;127.0.0.1&gt;: Connection refused"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // With no script element in the page, the retry announced further down cannot be the work of
    // one.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The way on names the document without its fragment: a navigation the backend can tell apart.
    EXPECT_NE(page.find("href=\"https://127.0.0.1:18443/a?x=&quot;&lt;b&gt;&quot;&amp;y=1\">Try again</a>"), std::string::npos);
    EXPECT_NE(page.find("tries again by itself"), std::string::npos);
    // Both of the theme's backgrounds, chosen by the colour scheme the web view gives its pages.
    EXPECT_NE(page.find("#ffffff"), std::string::npos);
    // This matches one unbroken run of the style sheet, so even an added space in that rule fails
    // the test.
    EXPECT_NE(page.find("prefers-color-scheme:dark){body{background:#202020"), std::string::npos);
}

// The link's label and the promise of a retry vary separately. After a form the label changes and
// no retry is promised; after a certificate failure the label stays "Try again", but again without
// the promise. This agrees with retriesByItself, which is false for both.
TEST(LoadFailedPage, SaysWhatTryingAgainDoes) {
    const std::string form = wvs::loadFailedPage(failed(LoadError::CannotConnect, kAddress, {}, true), "N", true);
    EXPECT_NE(form.find("The form was not sent."), std::string::npos);
    EXPECT_NE(form.find(">Back to the form</a>"), std::string::npos);
    EXPECT_EQ(form.find("Try again"), std::string::npos);
    EXPECT_EQ(form.find("by itself"), std::string::npos);
    const std::string certificate = wvs::loadFailedPage(failed(LoadError::Certificate, kAddress, CertificateProblem::UnknownIssuer), "N", true);
    EXPECT_EQ(certificate.find("by itself"), std::string::npos);
    EXPECT_NE(certificate.find(">Try again</a>"), std::string::npos);
}

// The two addresses are compared without their fragments, whichever side has one, so /login#top
// and /login count as the same document. A query does make a difference: /login?x is another
// document. Two empty addresses are equal and still must not match, so a missing address is never
// taken for a retry.
TEST(LoadFailedPage, TryAgainIsANavigationToTheSameDocument) {
    const struct {
        const char* failed;
        const char* requested;
        bool tryAgain;
    } rows[] = {
        {"https://h/login", "https://h/login", true},
        {"https://h/login#top", "https://h/login", true},
        {"https://h/login", "https://h/login#x", true},
        {"https://h/login", "https://h/login?x", false},
        {"https://h/login", "https://h/other", false},
        {"", "", false},
    };
    for (const auto& row : rows) EXPECT_EQ(wvs::isTryAgain(row.failed, row.requested), row.tryAgain) << row.failed << " " << row.requested;
}

}  // namespace
