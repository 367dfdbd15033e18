/*
 * Turns the address of an intercepted request into a complete response: it parses the address,
 * compares the origin, looks the path up in the assets and wraps the bytes. Each refusal or error
 * becomes a plain-text answer with its own status, so every return path yields a LocalResponse.
 */
#include "local_requests.hpp"

#include "webview_shell/asset_serving.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

LocalResponse textAnswer(int status, std::string reason, std::string_view text) {
    return LocalResponse{std::move(status), std::move(reason), "text/plain; charset=utf-8",
                         std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

LocalResponse answerLocalRequest(const AssetProvider* assets, std::string_view uri) {
    auto address = Url::parse(uri);
    // The origin as the engine will report it for a page served here: the same bytes as kLocalOrigin.
    if (!address || address->origin() != kLocalOrigin)
        return textAnswer(404, "Not Found", "not the local origin");
    // A null provider is valid input: the origin matched but there is nothing to serve, hence 404
    // and not 500.
    if (!assets) return textAnswer(404, "Not Found", "this application has no content of its own");
    auto served = serveLocalAsset(*assets, address->path());
    if (!served) return textAnswer(500, "Internal Server Error", served.error());
    return LocalResponse{200, "OK", std::string(served->mediaType), std::move(served->bytes)};
}

LocalResponse internalErrorResponse(std::string_view detail) {
    return textAnswer(500, "Internal Server Error", detail);
}

std::wstring localResponseHeaders(const LocalResponse& response) {
    return L"Content-Type: " + widen(response.mediaType);
}

}  // namespace wvs::win32
