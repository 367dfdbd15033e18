#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview_shell/permissions.hpp"

namespace wvs {

// Whether the opener may open `address` (with the program `with`, when given). Deny entries are
// read first, then allow entries. An entry is a map whose "url" holds a glob over the whole
// address, matched case-sensitively; its "app" setting says which programs a request may name:
// absent (or false) none, true any, a text exactly that one. A request that names no program is
// accepted by every entry whose pattern matches.
// Refusal: "Not allowed to open url <address>[ with <program>]". An address in scope that holds a
// space, a quotation mark or a control character (which a well-formed address percent-encodes) is
// refused too, since the system would hand it to a handler's command line as it is:
// "Not allowed to open url <address>[ with <program>]: spaces, quotation marks and control
// characters must be percent-encoded".
std::expected<void, std::string> checkOpenUrl(std::span<const ScopeValue* const> allow,
                                              std::span<const ScopeValue* const> deny,
                                              std::string_view address, const std::optional<std::string>& with);

// The same rule for paths, under the key "path": "Not allowed to open path <path>[ with <program>]".
std::expected<void, std::string> checkOpenPath(std::span<const ScopeValue* const> allow,
                                               std::span<const ScopeValue* const> deny,
                                               std::string_view path, const std::optional<std::string>& with);

// Groups paths by parent folder, in first-seen order. Only full local paths are taken (absolute,
// and on Windows on a drive, never \\server\share or \\?\ ...): "Path is not a full local path:
// <path>". A path without a parent fails with "Path doesn't have a parent: <path>".
using RevealGroups = std::vector<std::pair<std::filesystem::path, std::vector<std::filesystem::path>>>;
std::expected<RevealGroups, std::string> groupByParent(std::span<const std::string> paths);

}  // namespace wvs
