/*
 * Answers requests for the private origin from the application's own assets. answerLocalRequest
 * checks the address, then that there is a provider, and only then asks serveLocalAsset. Each
 * outcome, refusals included, is built by answer(), so the Content-Type header agrees with the
 * media type field.
 */
#include "webview_shell/local_response.hpp"

#include "webview_shell/asset_serving.hpp"
#include "webview_shell/url.hpp"

namespace wvs {
namespace {

LocalResponse answer(int status, std::string reason, std::string mediaType, std::vector<std::uint8_t> body) {
    LocalResponse response{status, std::move(reason), std::move(mediaType), {}, std::move(body)};
    // Reads the response's own field, since the parameter was moved from on the line above.
    response.headers.emplace_back("Content-Type", response.mediaType);
    return response;
}

LocalResponse textAnswer(int status, std::string reason, std::string_view text) {
    return answer(status, std::move(reason), "text/plain; charset=utf-8", std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The authority as written, so that "user@" is seen: the parsed host leaves it out.
bool hasUserInformation(std::string_view uri) {
    const auto start = uri.find("://");
    if (start == std::string_view::npos) return false;
    const std::string_view rest = uri.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

}  // namespace

LocalResponse answerLocalRequest(const AssetProvider* assets, std::string_view uri, const PrivateOrigin& origin) {
    auto address = Url::parse(uri);
    // Scheme and host must both equal the origin's, and an address with a port is refused even if
    // they do.
    if (!address || address->scheme() != origin.scheme || !address->hasAuthority() || address->host() != origin.host ||
        address->port() || hasUserInformation(uri))
        return textAnswer(404, "Not Found", "not the local origin: " + std::string(uri));
    if (!assets) return textAnswer(404, "Not Found", "this application has no content of its own");
    auto served = serveLocalAsset(*assets, address->path());
    if (!served) return textAnswer(500, "Internal Server Error", served.error());
    return answer(200, "OK", std::string(served->mediaType), std::move(served->bytes));
}

LocalResponse internalErrorResponse(std::string_view detail) {
    return textAnswer(500, "Internal Server Error", detail);
}

}  // namespace wvs
