#include "win32_util.hpp"

#include <bcrypt.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {

BridgeKey drawBridgeKey() {
    // Looked up at run time from the system folder: bcrypt.dll is not one of the DLLs Windows always
    // takes from there, so importing it would load a copy placed beside the program, before main.
    const auto genRandom = win32::lookUp<decltype(&BCryptGenRandom)>(L"bcrypt.dll", "BCryptGenRandom", true);
    if (!genRandom)
        throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                "the system's random source cannot be found: " + win32::osErrorText(GetLastError()));
    BridgeKey key{};
    const NTSTATUS status = genRandom(nullptr, key.data(), static_cast<ULONG>(key.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the bridge key cannot be drawn from the system's random source (status 0x%08lX)",
                      static_cast<unsigned long>(status));
        throw std::system_error(std::make_error_code(std::errc::io_error), text);
    }
    return key;
}

}  // namespace wvs
