#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/asset_provider.hpp"

namespace wvs::win32 {

// One answer at the shell's private origin, ready to hand to the engine.
struct LocalResponse {
    int status = 200;
    std::string reason;
    std::string mediaType;
    std::vector<std::uint8_t> body;
};

// Answers a request the engine intercepted: addresses on exactly the private origin (scheme and
// host, no port) are served from the assets; anything else is not ours and gets 404.
LocalResponse answerLocalRequest(const AssetProvider* assets, std::string_view uri);

// The answer to a request that could not be served because of a fault of ours: 500, never none.
LocalResponse internalErrorResponse(std::string_view detail);

// The response's header block: the media type, and nothing else (no content policy is added).
std::wstring localResponseHeaders(const LocalResponse& response);

}  // namespace wvs::win32
