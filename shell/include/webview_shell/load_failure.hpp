#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// Why a window's document did not load, as each engine's error is sorted for the user. Frames and a
// page's own requests are the page's business; only a window's document gets the program's page.
enum class LoadError {
    CannotConnect,    // refused, unreachable, no answer to the connection
    NameNotResolved,  // the host's name was not found
    ConnectionLost,   // the connection was closed or reset before the page came
    TimedOut,         // connected, but no answer in time
    Offline,          // the engine says the network itself is gone
    Certificate,      // the server's certificate is not one to trust
    Other,
};

// What is wrong with a certificate, in the terms a person can weigh.
enum class CertificateProblem { UnknownIssuer, Expired, NotYetValid, WrongName, Revoked, Insecure, Invalid };

struct LoadFailure {
    LoadError error = LoadError::Other;
    std::optional<CertificateProblem> certificate;  // with LoadError::Certificate
    std::string address;                            // the document that failed
    std::string engineReason;                       // the engine's own words, shown in small print
    // The request sent a form (POST): only the user tries it again, and only after being asked.
    bool sentForm = false;
};

// The headline and the sentence under it. `networkAvailable` is what the system says of the
// network right now: a connection that fails while it is down is "offline", whatever the engine
// called it.
struct LoadFailureWords {
    std::string heading;
    std::string explanation;
};
LoadFailureWords describeLoadFailure(const LoadFailure& failure, std::string_view productName, bool networkAvailable);

// Whether the program tries the address again by itself (on a schedule, and when the network comes
// back): never for a form, which would be sent again, nor for a certificate, which no wait mends.
bool retriesByItself(const LoadFailure& failure);

// The way on from the page of a form that was not sent: back to the form, as the user left it, to
// send it again themselves. Engines load an error page again without the form's data.
inline constexpr std::string_view kBackToForm = "Back to the form";

// The program's page shown in the failed document's place: what happened, the address, the engine's
// reason in small print and its way on, a link to the address: "Try again", or for a form that was
// not sent "Back to the form". Self-contained HTML without script (it shows whatever the web view
// allows), in the theme's colours through the colour scheme the web view gives its pages.
std::string loadFailedPage(const LoadFailure& failure, std::string_view productName, bool networkAvailable);

// Whether a navigation from the error page of `failedAddress` to `requested` is its way on: the same
// document, whatever fragment either names. Backends turn it into a reload of the failed document, so
// that the error page leaves no entry in the history, or for a form into a step back to it.
bool isTryAgain(std::string_view failedAddress, std::string_view requested);

// The look shared by the program's own pages (this one and the page that stopped working).
std::string_view programPageStyle();

}  // namespace wvs
