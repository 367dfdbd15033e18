/*
 * Checks and decodes a bridge request, and encodes the answer to it. The address comes first: its
 * key, command name and payload kind are settled before the body is looked at. The body is then
 * either passed on as raw bytes or parsed as JSON, within limits on size and nesting. A rejection
 * either carries an error text or asks for the request to be dropped without an answer.
 */
#include "webview_shell/bridge_envelope.hpp"

#include "webview_shell/json_describe.hpp"
#include "webview_shell/text.hpp"

namespace wvs {
namespace {

EnvelopeRejection answerError(std::string text) { return EnvelopeRejection{false, std::move(text)}; }

}  // namespace

// An empty expected key matches nothing, so a missing key cannot open the bridge.
bool bridgeKeyMatches(std::string_view given, std::string_view expectedKeyHex) {
    if (expectedKeyHex.empty() || given.size() != expectedKeyHex.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered over the full length with no early exit, so the time taken does not
    // tell where the first wrong character is.
    for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expectedKeyHex[i]);
    return diff == 0;
}

std::string toHex(const BridgeKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : key) {
        // The high half of the byte comes first, so 0xa3 becomes "a3" and 0x0f keeps its leading
        // zero.
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

// Counts brackets without checking that they pair up, which is left to the parser. The text [[{}]]
// gives 3, and []{} gives 1. Scanning stops at the first level past the limit, so the result is
// then limit + 1, not the true depth.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // An escaped character is skipped, so the quote in \" does not end the string and
            // brackets inside strings are not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

std::expected<BridgeAddress, EnvelopeRejection> parseBridgeAddress(std::string_view pathAndQuery,
                                                                   std::string_view expectedKeyHex) {
    const std::string_view path = pathAndQuery.substr(0, pathAndQuery.find('?'));
    const std::string_view query = queryOf(pathAndQuery);

    // The key decides first: without it nothing is answered, not even an error.
    if (!bridgeKeyMatches(queryValue(query, "key"), expectedKeyHex))
        return std::unexpected(EnvelopeRejection{.drop = true, .error = {}});

    // A bare "/" is refused here, since a name needs at least one character after the slash.
    if (path.size() < 2 || path.front() != '/') return std::unexpected(answerError("missing command name"));
    // A name with a malformed escape is refused rather than guessed at; its bytes go on as sent.
    auto command = percentDecode(path.substr(1), PercentDecoding::Strict);
    if (!command) return std::unexpected(answerError("malformed command name"));
    // The limit applies to the decoded name, so "%3A" counts as one byte.
    if (command->size() > kMaxCommandBytes) return std::unexpected(answerError("command name too long"));
    const std::string_view kind = queryValue(query, "kind");
    if (kind != "raw" && kind != "json") return std::unexpected(answerError("unknown payload kind"));
    return BridgeAddress{std::move(*command), kind == "raw"};
}

std::expected<CallArguments, EnvelopeRejection> parseBridgeBody(const BridgeAddress& address,
                                                                std::span<const std::uint8_t> body) {
    if (body.size() > kMaxBodyBytes)
        return std::unexpected(answerError("request body exceeds " + std::to_string(kMaxBodyBytes) + " bytes"));
    // Raw bodies leave here after the size check alone; the checks below concern only JSON.
    if (address.raw) return RawBody(body.begin(), body.end());

    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // The JSON reader takes a NUL byte for the end of the text, which would let trailing bytes
    // through unread; JSON text never holds a raw NUL.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(answerError("malformed JSON arguments"));
    // The depth is checked before parsing, so text nested too deeply never gets built into a
    // value.
    if (jsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth)
        return std::unexpected(answerError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
    nlohmann::json arguments = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, the parser reports a syntax error as a discarded value.
    if (arguments.is_discarded()) return std::unexpected(answerError("malformed JSON arguments"));
    return arguments;
}

// Runs both stages when the body is already at hand. A caller can also run them apart and fetch
// the body only after the key has been accepted.
std::expected<BridgeEnvelope, EnvelopeRejection> parseBridgeRequest(std::string_view pathAndQuery,
                                                                    std::span<const std::uint8_t> body,
                                                                    std::string_view expectedKeyHex) {
    auto address = parseBridgeAddress(pathAndQuery, expectedKeyHex);
    if (!address) return std::unexpected(std::move(address.error()));
    auto arguments = parseBridgeBody(*address, body);
    if (!arguments) return std::unexpected(std::move(arguments.error()));
    return BridgeEnvelope{std::move(address->command), std::move(*arguments)};
}

std::string encodeAnswer(const CallResult& result) {
    nlohmann::json envelope;
    // The envelope has exactly one member, "ok" or "err", and its name alone tells success from
    // failure.
    envelope[result.ok ? "ok" : "err"] = result.value;
    // Invalid UTF-8 in a value is replaced rather than failing the whole answer.
    return jsonText(envelope);
}

}  // namespace wvs
