#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {

// The bridge over an engine's web messages (WebView2's postMessage): the page posts one string, a
// JSON object carrying the same request as the fetch transport,
//   {"id": <call number>, "url": "/<percent-encoded command>?key=<32 hex digits>&kind=json|raw",
//    "body": <the JSON text of the arguments, or the raw bytes in base64>}
// and the shell posts back {"id": <call number>, "ok": value} or {"id": <call number>, "err": value}.
// The caller's origin is never part of the message: the engine reports the sending document.

// A message longer than this is dropped unread: a full raw body in base64 plus the envelope.
inline constexpr std::size_t kMaxWebMessageBytes = (kMaxBodyBytes + 2) / 3 * 4 + 64 * 1024;
// Call numbers are JavaScript integers.
inline constexpr std::uint64_t kMaxWebMessageId = (std::uint64_t{1} << 53) - 1;

// A message's parts, before anything in it is trusted: its call number, the request's path and
// query, and the body's text when it has one.
struct WebMessageRequest {
    std::uint64_t id = 0;
    std::string pathAndQuery;
    std::optional<std::string> body;
};

// Reads a message's parts; what cannot be read as a message (too long, not an object, no call
// number, no address) is none, and dropped.
std::optional<WebMessageRequest> readWebMessage(std::string_view text);
// The body's bytes, as the request's kind says: JSON text as it is, raw bytes from base64; a
// missing body or bad base64 is the caller's error.
std::expected<std::vector<std::uint8_t>, std::string> webMessageBody(const WebMessageRequest& request);

struct WebMessageCall {
    std::uint64_t id = 0;
    BridgeEnvelope envelope;
};

// Why a message does not become a call: dropped without an answer (unreadable, no call number,
// wrong or missing key), or answered with an error for this call number.
struct WebMessageRejection {
    bool drop = false;
    std::uint64_t id = 0;
    std::string error;
};

// The whole message as a call, in the router's order (CommandRouter::take): the key before anything
// is answered, then the address, then the body.
std::expected<WebMessageCall, WebMessageRejection> parseWebMessage(std::string_view text,
                                                                   std::string_view expectedKeyHex);

// The answer as posted back to the page.
std::string encodeWebMessageAnswer(std::uint64_t id, const CallResult& result);

// Standard base64 with padding; anything else (other letters, missing padding, bits left over) fails.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace wvs
