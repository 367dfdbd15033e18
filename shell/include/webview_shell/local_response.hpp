#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview_shell/asset_provider.hpp"
#include "webview_shell/local_origin.hpp"

namespace wvs {

// One answer at the shell's private origin, ready for a backend to hand to its engine.
struct LocalResponse {
    int status = 200;
    std::string reason;
    std::string mediaType;
    std::vector<std::pair<std::string, std::string>> headers;  // the media type, and nothing else
    std::vector<std::uint8_t> body;
};

// Answers a request for `uri` from the assets: addresses on exactly the private origin (its scheme
// and host, no port, no user information) are served, 200; anything else is not ours, 404; an
// asset that cannot be served, 500. No content security policy is added.
LocalResponse answerLocalRequest(const AssetProvider* assets, std::string_view uri, const PrivateOrigin& origin);

// The answer to a request that could not be served because of a fault of ours: 500, never none.
LocalResponse internalErrorResponse(std::string_view detail);

}  // namespace wvs
