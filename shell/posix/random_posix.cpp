/*
 * Fills a new key from the kernel's random source and throws if that fails, so a partly filled key
 * is never returned.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "webview_shell/bridge_envelope.hpp"

namespace wvs {

BridgeKey drawBridgeKey() {
    BridgeKey key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(),
                                    "the bridge key cannot be drawn from the system's random source");
        }
        // A call may give fewer bytes than asked; the next one continues at filled.
        filled += static_cast<std::size_t>(got);
    }
    return key;
}

}  // namespace wvs
