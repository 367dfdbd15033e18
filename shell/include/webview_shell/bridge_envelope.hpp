#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "webview_shell/command_call.hpp"

namespace wvs {

// The per-run key that every bridge call carries, drawn from the OS CSPRNG at start.
using BridgeKey = std::array<std::uint8_t, 16>;
// Draws the per-run key from the system's CSPRNG (platform-specific). Without a key no call could be
// told apart from a forged one, so a failure throws std::system_error, which ends start-up with its
// report and exit code 101.
BridgeKey drawBridgeKey();
std::string toHex(const BridgeKey& key);
// Whether a key a page sent is this run's (hex), compared in constant time; an empty expected key
// matches nothing.
bool bridgeKeyMatches(std::string_view given, std::string_view expectedKeyHex);

// How a page reaches the bridge: POST <kIpcScheme>://localhost/<percent-encoded command>
//   ?key=<32 hex digits>&kind=json|raw, the body being JSON text or raw bytes. The answer is JSON:
//   {"ok": value} or {"err": value}.
inline constexpr std::string_view kIpcScheme = "wvshell-ipc";

inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxCommandBytes = 1024;

// A request parsed from the wire, before the caller is known.
struct BridgeEnvelope {
    std::string command;
    CallArguments arguments;
};

// Why a request does not become a call: dropped (wrong or missing key: no answer at all) or
// answered with an error text (the caller holds the key but sent something unusable).
struct EnvelopeRejection {
    bool drop = false;
    std::string error;
};

// What a request's address says, before its body is looked at.
struct BridgeAddress {
    std::string command;
    bool raw = false;  // the body is raw bytes, not JSON text
};

// Parses the path and query of a bridge request URI ("/<command>?key=..&kind=.."). The key decides
// first and is compared in constant time; then the command's name and the body's kind.
std::expected<BridgeAddress, EnvelopeRejection> parseBridgeAddress(std::string_view pathAndQuery,
                                                                   std::string_view expectedKeyHex);
// Parses the body of a request to `address`. Bodies over kMaxBodyBytes, JSON nested deeper than
// kMaxJsonDepth and malformed JSON are answered with an error.
std::expected<CallArguments, EnvelopeRejection> parseBridgeBody(const BridgeAddress& address,
                                                                std::span<const std::uint8_t> body);
// Both at once, for a transport that has the body in hand with the address.
std::expected<BridgeEnvelope, EnvelopeRejection> parseBridgeRequest(std::string_view pathAndQuery,
                                                                    std::span<const std::uint8_t> body,
                                                                    std::string_view expectedKeyHex);

// The answer's body as sent back to the page.
std::string encodeAnswer(const CallResult& result);

// The deepest nesting of arrays and objects in JSON text, counted without parsing it; stops
// counting once the limit is passed.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit);

}  // namespace wvs
