#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A broken property ends the run like a crash, so libFuzzer keeps the input that broke it.
#define FUZZ_REQUIRE(condition)                                                                 \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace fuzz {

// Splits off the text up to the next newline (the newline is consumed).
inline std::string_view takeLine(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    return line;
}

// Whether text is well-formed UTF-8, judged by the JSON library's own strict serializer.
inline bool isUtf8(std::string_view text) {
    try {
        (void)nlohmann::json(std::string(text)).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// The deepest nesting of arrays and objects in a parsed value (a scalar is 0). Iterative, since a
// fuzzed value may be nested far deeper than the stack allows.
inline std::size_t depthOf(const nlohmann::json& value) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// The deepest nesting the parser meets while reading the text, or nothing when it is not JSON.
// Unlike depthOf, it counts values that a later duplicate key replaces, as the text has them.
inline std::optional<std::size_t> readingDepthOf(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    std::size_t deepest = 0;
    const auto parsed = nlohmann::json::parse(
        text,
        [&](int depth, Event event, nlohmann::json&) {
            if (event == Event::object_start || event == Event::array_start)
                deepest = std::max(deepest, static_cast<std::size_t>(depth) + 1);
            return true;
        },
        /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return deepest;
}

}  // namespace fuzz
