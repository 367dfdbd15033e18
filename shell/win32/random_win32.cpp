#include "win32.hpp"

#include <bcrypt.h>

#include <cstdio>
#include <system_error>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {

BridgeKey drawBridgeKey() {
    BridgeKey key{};
    const NTSTATUS status = BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the bridge key cannot be drawn from the system's random source (status 0x%08lX)",
                      static_cast<unsigned long>(status));
        throw std::system_error(std::make_error_code(std::errc::io_error), text);
    }
    return key;
}

}  // namespace wvs
