// The bridge's way in: a request line, an engine-reported caller and a body go through the envelope
// parser and, when they make a call, through the access check against the program's own table.
//
// Input: <path and query>\n<origin>\n<window label>\n<body>. "@K" in the first line stands for the
// run's key, so that the fuzzer gets past the key check without guessing 32 hex digits. The caller
// is local exactly when the origin line is the program's own origin, as the bridge decides it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "norvalis/definition.hpp"
#include "webview_shell/access_check.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/local_origin.hpp"

namespace {

constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

std::string withKey(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.substr(i, 2) == "@K") {
            out += kKey;
            ++i;
        } else {
            out.push_back(line[i]);
        }
    }
    return out;
}

const wvs::PermissionTable& table() {
    static const wvs::PermissionAuthority authority = norvalis::buildPermissionAuthority();
    return authority.table;
}

bool tableHasRemoteGrant() {
    for (const auto& [name, grants] : table().allowed)
        for (const wvs::CommandGrant& grant : grants)
            if (std::holds_alternative<wvs::RemoteOrigin>(grant.origin)) return true;
    return false;
}

void checkEnvelopeProperties(std::string_view pathAndQuery, std::span<const std::uint8_t> body,
                             const std::expected<wvs::BridgeEnvelope, wvs::EnvelopeRejection>& parsed) {
    const std::string_view query =
        pathAndQuery.find('?') == std::string_view::npos ? std::string_view{} : pathAndQuery.substr(pathAndQuery.find('?'));
    const bool keyPresent = query.find("key=" + std::string(kKey)) != std::string_view::npos;

    if (!parsed) {
        // A drop carries nothing back to the page; an error answer always says something.
        FUZZ_REQUIRE(parsed.error().drop == parsed.error().error.empty());
        if (!keyPresent) FUZZ_REQUIRE(parsed.error().drop);
        return;
    }
    FUZZ_REQUIRE(keyPresent);
    const wvs::BridgeEnvelope& envelope = *parsed;
    FUZZ_REQUIRE(!envelope.command.empty());
    FUZZ_REQUIRE(envelope.command.size() <= wvs::kMaxCommandBytes);
    FUZZ_REQUIRE(body.size() <= wvs::kMaxBodyBytes);
    if (const auto* raw = std::get_if<wvs::RawBody>(&envelope.arguments)) {
        FUZZ_REQUIRE(query.find("kind=raw") != std::string_view::npos);
        FUZZ_REQUIRE(std::ranges::equal(*raw, body));
    } else {
        const auto& json = std::get<nlohmann::json>(envelope.arguments);
        FUZZ_REQUIRE(query.find("kind=json") != std::string_view::npos);
        FUZZ_REQUIRE(!json.is_discarded());
        // JSON text never holds a raw NUL; a reader that stops there would ignore what follows.
        FUZZ_REQUIRE(std::ranges::find(body, 0) == body.end());
        FUZZ_REQUIRE(fuzz::depthOf(json) <= wvs::kMaxJsonDepth);
        // The answer carrying these arguments back reads as the same value.
        const auto answer = nlohmann::json::parse(wvs::encodeAnswer({true, json}));
        FUZZ_REQUIRE(answer.size() == 1 && answer.at("ok") == json);
    }
}

void checkAccessProperties(const std::string& command, const wvs::CallerInfo& caller) {
    const auto access = wvs::checkAccess(table(), command, caller);
    const bool fetch = command == wvs::kFetchChannelDataCommand;
    const bool ownLocal = !command.starts_with("plugin:") && caller.local && !table().hasOwnCommandManifest;

    if (!access) {
        FUZZ_REQUIRE(access.error() == "Command " + command + " not allowed by ACL");
        FUZZ_REQUIRE(!fetch && !ownLocal);
        return;
    }
    // The program grants nothing to remote pages, so nothing but the channel fetch gets through.
    if (!caller.local && !tableHasRemoteGrant()) FUZZ_REQUIRE(fetch);
    if (!fetch && !ownLocal) {
        FUZZ_REQUIRE(!table().denied.contains(command));
        FUZZ_REQUIRE(!access->empty());
    }
    for (const wvs::CommandGrant* grant : *access) {
        const auto& granted = table().allowed.at(command);
        FUZZ_REQUIRE(grant >= granted.data() && grant < granted.data() + granted.size());
        FUZZ_REQUIRE(std::holds_alternative<wvs::LocalOrigin>(grant->origin) == caller.local);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string pathAndQuery = withKey(fuzz::takeLine(input));
    const std::string origin(fuzz::takeLine(input));
    const std::string label(fuzz::takeLine(input));
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());

    // The lexical depth count that guards the parser agrees with the nesting the parser reads (the
    // JSON reader ends its text at a NUL, so only NUL-free text is compared).
    if (input.find('\0') == std::string_view::npos)
        if (const auto depth = fuzz::readingDepthOf(input))
            FUZZ_REQUIRE(wvs::jsonNestingDepth(input, input.size() + 1) == *depth);

    const auto parsed = wvs::parseBridgeRequest(pathAndQuery, body, kKey);
    checkEnvelopeProperties(pathAndQuery, body, parsed);

    const wvs::CallerInfo caller{
        .windowLabel = label,
        .webviewLabel = label,
        .origin = origin,
        .local = wvs::kSchemeLocalOrigin.isOrigin(origin),
    };
    if (caller.local) FUZZ_REQUIRE(origin == "wvshell://localhost");
    // The name the envelope yields, and the body's first line taken as a name, so that names reach
    // the check even when the envelope is refused.
    if (parsed) checkAccessProperties(parsed->command, caller);
    checkAccessProperties(std::string(fuzz::takeLine(input)), caller);
    return 0;
}
