/*
 * Turns a failed page load into words and into an HTML page that explains it. describeLoadFailure
 * picks the heading and explanation, and loadFailedPage adds the address, the engine's reason, a
 * note on what happens next and a button linking back to the address. That link carries no
 * fragment, and isTryAgain ignores fragments too, so a request made with the button can be
 * recognised.
 */
#include "webview_shell/load_failure.hpp"

#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/text.hpp"
#include "webview_shell/url.hpp"

namespace wvs {
namespace {

// The host as a person reads it in the address bar: no scheme, port or path. An address that does
// not parse is named whole.
std::string hostOf(std::string_view address) {
    auto url = Url::parse(address);
    if (!url || url->host().empty()) return std::string(address);
    return url->host();
}

std::string_view certificateSentence(std::optional<CertificateProblem> problem) {
    // A missing problem is treated as Invalid and gets the general sentence at the end.
    switch (problem.value_or(CertificateProblem::Invalid)) {
        case CertificateProblem::UnknownIssuer: return "Its certificate is not from an authority this computer trusts.";
        case CertificateProblem::Expired: return "Its certificate has expired.";
        case CertificateProblem::NotYetValid: return "Its certificate is not valid yet.";
        case CertificateProblem::WrongName: return "Its certificate is for another site.";
        case CertificateProblem::Revoked: return "Its certificate has been revoked by its issuer.";
        case CertificateProblem::Insecure: return "Its certificate uses an algorithm that is no longer secure.";
        case CertificateProblem::Invalid: break;
    }
    return "Its certificate is not valid.";
}

// The errors that a missing network can explain. Certificate and Other are left out, so they keep
// their own words even without a network.
bool connectionClass(LoadError error) {
    return error == LoadError::CannotConnect || error == LoadError::NameNotResolved ||
           error == LoadError::ConnectionLost || error == LoadError::TimedOut || error == LoadError::Offline;
}

std::string withoutFragment(std::string_view address) {
    // Without a '#', find gives npos and substr returns the whole address.
    return std::string(address.substr(0, address.find('#')));
}

}  // namespace

// The result is plain text with the host and product name put in unescaped; a caller that builds
// HTML has to escape it, as loadFailedPage does.
LoadFailureWords describeLoadFailure(const LoadFailure& failure, std::string_view productName, bool networkAvailable) {
    const std::string host = hostOf(failure.address);
    const std::string product(productName);
    // Tested before the error's own words: NameNotResolved without a network says "You're
    // offline", and with one says that the server's address could not be found. LoadError::Offline
    // counts whatever networkAvailable says.
    if (failure.error == LoadError::Offline || (!networkAvailable && connectionClass(failure.error)))
        return {"You're offline", "This computer is not connected to a network."};
    switch (failure.error) {
        case LoadError::CannotConnect:
            return {product + " can't reach " + host, "The server refused the connection or did not answer it."};
        case LoadError::NameNotResolved:
            return {product + " can't reach " + host, "The server's address could not be found."};
        case LoadError::ConnectionLost:
            return {product + " can't reach " + host, "The connection was closed before the page arrived."};
        case LoadError::TimedOut:
            return {host + " took too long to respond", "The server accepted the connection but sent no page."};
        case LoadError::Certificate:
            return {"The connection to " + host + " isn't private",
                    std::string(certificateSentence(failure.certificate)) +
                        " Someone could be posing as the site to read what you send it, so the page was not loaded."};
        // Offline has already returned above; Other takes the general words below.
        case LoadError::Offline:
        case LoadError::Other: break;
    }
    return {product + " can't load this page", "Something went wrong on the way to the page."};
}

// Repeating a form unasked could submit it twice, and a certificate failure is left to the person.
// loadFailedPage words its promise by this same test, so code that schedules retries has to follow
// it too.
bool retriesByItself(const LoadFailure& failure) {
    return !failure.sentForm && failure.error != LoadError::Certificate;
}

std::string_view programPageStyle() {
    // The theme's backgrounds (webview_shell/theme.hpp) and text that reads on them; the web view
    // gives its pages the process's colour scheme, so the media query follows the theme.
    return "html{color-scheme:light dark}"
           "body{font:16px/1.5 system-ui,sans-serif;margin:0;display:flex;align-items:center;"
           "justify-content:center;min-height:100vh;background:#ffffff;color:#222222}"
           "main{max-width:36em;padding:2em}h1{font-size:1.4em;line-height:1.3;margin:0 0 .5em}"
           ".address{font-family:monospace;overflow-wrap:anywhere;color:#555555}"
           ".reason{font-size:.8em;color:#666666}"
           "a.button{display:inline-block;margin-top:1em;padding:.5em 1.2em;border-radius:4px;"
           "background:#1c5fb8;color:#ffffff;text-decoration:none}"
           "@media (prefers-color-scheme:dark){body{background:#202020;color:#e8e8e8}"
           ".address{color:#b8b8b8}.reason{color:#a0a0a0}a.button{background:#78aeed;color:#101010}}";
}

// Words, address, engine reason and product name all pass through escapeMarkup, because they may
// hold characters that HTML would read as markup. The style and the button labels are constants
// and go in as they are.
std::string loadFailedPage(const LoadFailure& failure, std::string_view productName, bool networkAvailable) {
    const LoadFailureWords words = describeLoadFailure(failure, productName, networkAvailable);
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                       escapeMarkup(words.heading) + "</title><style>" + std::string(programPageStyle()) +
                       "</style></head><body><main><h1>" + escapeMarkup(words.heading) + "</h1><p>" +
                       escapeMarkup(words.explanation) + "</p><p class=\"address\">" + escapeMarkup(failure.address) +
                       "</p>";
    if (!failure.engineReason.empty()) page += "<p class=\"reason\">" + escapeMarkup(failure.engineReason) + "</p>";
    // A certificate failure matches neither branch, so its page says nothing about trying again
    // and offers only the button.
    if (failure.sentForm)
        page += "<p>The form was not sent. Go back to it to send it again when the page can be reached.</p>";
    else if (retriesByItself(failure))
        page += "<p>" + escapeMarkup(productName) + " tries again by itself as soon as it can.</p>";
    // The address sits inside a double-quoted attribute, so escapeMarkup has to cover the quote as
    // well as the angle brackets.
    page += "<a class=\"button\" href=\"" + escapeMarkup(withoutFragment(failure.address)) + "\">" +
            std::string(failure.sentForm ? kBackToForm : kTryAgain) + "</a></main></body></html>\n";
    return page;
}

// The comparison is textual apart from the fragment: "page#top" matches "page", but "page/" does
// not. An empty failed address matches nothing, or an empty request would pass for a retry.
bool isTryAgain(std::string_view failedAddress, std::string_view requested) {
    return !failedAddress.empty() && withoutFragment(failedAddress) == withoutFragment(requested);
}

}  // namespace wvs
