#include "win32.hpp"

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {

BridgeKey drawBridgeKey() {
    BridgeKey key{};
    const NTSTATUS status = BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        // Without a key no call could be told apart from a forged one.
        std::fprintf(stderr, "the bridge key cannot be drawn from the system's random source (status 0x%08lX)\n",
                     static_cast<unsigned long>(status));
        std::abort();
    }
    return key;
}

}  // namespace wvs
