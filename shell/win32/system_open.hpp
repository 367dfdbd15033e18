#pragma once

// The Windows side of the opener: no <windows.h> here, so the platform-free opener can call it.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace wvs::win32 {

// Hands an address or path to its default handler through ShellExecuteExW, as one argument: no verb,
// parameters, folder, owner or mask flags, shown normally. Fails with the system's error text.
std::expected<void, std::string> openWithDefaultHandler(std::string_view target);

// Opens one Explorer window on an absolute folder with the given items (absolute paths inside it)
// selected. Initialises COM on the calling thread.
std::expected<void, std::string> revealItemsInFolder(const std::filesystem::path& folder,
                                                     std::span<const std::filesystem::path> items);

}  // namespace wvs::win32
