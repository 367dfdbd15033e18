/*
 * Words the notice that another instance holds the program, adding a part such as " (process
 * 4711)" only when the holder's number is known.
 */
#include "webview_shell/already_running.hpp"

namespace wvs {

std::string alreadyRunningMessage(std::string_view productName, std::optional<long> holder) {
    const std::string name(productName);
    return name + " is already running" + (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) +
           " but is not responding. It may be busy, or open in another session of this user. Wait for it, or close "
           "it, then start " + name + " again.";
}

}  // namespace wvs
