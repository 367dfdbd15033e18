/*
 * Parses a small JSON message about one step of a file drag into the step and its position, or
 * into nothing if a check fails. Size and nesting are limited before the JSON parser runs, and the
 * key is compared before the coordinates and the step's name are considered.
 */
#include "webview_shell/file_drop_message.hpp"

#include <limits>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {
namespace {

// Such a message is a few dozen bytes; anything much longer is something else.
constexpr std::size_t kMaxMessageBytes = 256;

std::optional<int> coordinate(const nlohmann::json& message, const char* name) {
    const auto found = message.find(name);
    // A number written with a fraction, even 12.0, is stored as floating point and refused.
    if (found == message.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<std::int64_t>();
    // Compared at 64 bits, because the cast below would change a value that does not fit an int.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::optional<FileDropMessage> parseFileDropMessage(std::string_view text, std::string_view expectedKeyHex) {
    if (text.size() > kMaxMessageBytes || jsonNestingDepth(text, 1) > 1) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // fails the next test.
    const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return std::nullopt;
    const auto step = message.find("drag");
    const auto key = message.find("key");
    // Both types are checked first because get_ref throws when the value is not a string.
    if (step == message.end() || !step->is_string() || key == message.end() || !key->is_string()) return std::nullopt;
    if (!bridgeKeyMatches(key->get_ref<const std::string&>(), expectedKeyHex)) return std::nullopt;
    const auto x = coordinate(message, "x"), y = coordinate(message, "y");
    // The position is required for each step, so a leave without coordinates is refused too.
    if (!x || !y) return std::nullopt;
    static const struct {
        std::string_view name;
        FileDropMessage::Step step;
    } kSteps[] = {{"enter", FileDropMessage::Step::Enter},
                  {"over", FileDropMessage::Step::Over},
                  {"leave", FileDropMessage::Step::Leave},
                  {"drop", FileDropMessage::Step::Drop}};
    for (const auto& known : kSteps)
        if (known.name == step->get_ref<const std::string&>()) return FileDropMessage{known.step, {*x, *y}};
    return std::nullopt;
}

}  // namespace wvs
