/*
 * Turns a page's message text into a command call, and a call's result back into answer text.
 * parseWebMessage runs the steps in order: readWebMessage checks the JSON envelope,
 * parseBridgeAddress checks the address against the key, webMessageBody turns the body into bytes
 * and parseBridgeBody reads the arguments from them. A bad envelope, or an address error marked as
 * drop, gets no answer; later failures are returned with the message's id.
 */
#include "webview_shell/web_message.hpp"

#include <nlohmann/json.hpp>

#include "webview_shell/json_describe.hpp"
#include "webview_shell/text.hpp"

namespace wvs {
namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // '=' lands here too, which is how padding in a wrong place is refused.
    return -1;
}

// Id 0 cannot be mistaken for a real call's, as readWebMessage refuses it.
WebMessageRejection dropped() { return WebMessageRejection{.drop = true, .id = 0, .error = {}}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    // Text without its padding is refused, while empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be short. "TQ==" has padding 2, so two digits, 19 and 16, fill
        // the group to 0x4D0000 and one byte, 0x4D, comes out. "TR==" leaves 0x1000 in the low
        // bits and is refused.
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int value = 0;
            if (j < digits) {
                value = base64Value(text[i + j]);
                if (value < 0) return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Bits that padding cuts off must be zero, so that every byte string has one spelling.
        if ((digits == 3 && (group & 0xFF) != 0) || (digits == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (digits >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (digits == 4) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::optional<WebMessageRequest> readWebMessage(std::string_view text) {
    // JSON text never holds a raw NUL, and the reader would take one for the end of the text.
    if (text.size() > kMaxWebMessageBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
    // Checked on the raw text, so a message with nested values is refused before the parser builds
    // anything from it.
    if (jsonNestingDepth(text, 1) > 1) return std::nullopt;
    // With exceptions off, a syntax error gives a discarded value, which the is_object() test
    // below turns away.
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return std::nullopt;

    const auto id = message.find("id");
    const auto url = message.find("url");
    const auto body = message.find("body");
    // Negative and fractional ids fail here, since the parser stores neither as an unsigned
    // number.
    if (id == message.end() || !id->is_number_unsigned() || url == message.end() || !url->is_string())
        return std::nullopt;
    const std::uint64_t number = id->get<std::uint64_t>();
    if (number == 0 || number > kMaxWebMessageId) return std::nullopt;
    WebMessageRequest request{.id = number, .pathAndQuery = url->get<std::string>(), .body = std::nullopt};
    // A body of another type is left unset rather than refused here, so that webMessageBody can
    // report it under the message's id.
    if (body != message.end() && body->is_string()) request.body = body->get<std::string>();
    return request;
}

std::expected<std::vector<std::uint8_t>, std::string> webMessageBody(const WebMessageRequest& request) {
    if (!request.body) return std::unexpected("the message has no body text");
    // The first "kind" decides, as for the request itself.
    if (queryValue(queryOf(request.pathAndQuery), "kind") == "raw") {
        auto decoded = decodeBase64(*request.body);
        if (!decoded) return std::unexpected("the raw body is not base64");
        return std::move(*decoded);
    }
    // For other kinds the text's bytes are passed on as they are.
    return std::vector<std::uint8_t>(request.body->begin(), request.body->end());
}

std::expected<WebMessageCall, WebMessageRejection> parseWebMessage(std::string_view text,
                                                                   std::string_view expectedKeyHex) {
    // Nothing is answered before the key is known to be right, so that a page without it learns
    // nothing; what cannot even be read is dropped too.
    auto request = readWebMessage(text);
    if (!request) return std::unexpected(dropped());
    auto address = parseBridgeAddress(request->pathAndQuery, expectedKeyHex);
    if (!address && address.error().drop) return std::unexpected(dropped());

    // Pairs an error with the message's id, so that the page can tell which call failed.
    auto answerError = [number = request->id](std::string error) {
        return std::unexpected(WebMessageRejection{.drop = false, .id = number, .error = std::move(error)});
    };
    if (!address) return answerError(std::move(address.error().error));
    auto bytes = webMessageBody(*request);
    if (!bytes) return answerError(std::move(bytes.error()));
    auto arguments = parseBridgeBody(*address, *bytes);
    if (!arguments) return answerError(std::move(arguments.error().error));
    // The command is moved out only now, because parseBridgeBody still had to read the address.
    return WebMessageCall{.id = request->id,
                          .envelope = BridgeEnvelope{.command = std::move(address->command),
                                                     .arguments = std::move(*arguments)}};
}

std::string encodeWebMessageAnswer(std::uint64_t id, const CallResult& result) {
    nlohmann::json answer;
    answer["id"] = id;
    // The answer holds one of the two keys, so the key's name alone tells success from failure.
    answer[result.ok ? "ok" : "err"] = result.value;
    // Invalid UTF-8 in a value is replaced rather than failing the whole answer.
    return jsonText(answer);
}

}  // namespace wvs
