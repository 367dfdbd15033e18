#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/platform.hpp"
#include "webview_shell/plugin.hpp"
#include "webview_shell/resource_table.hpp"
#include "webview_shell/shell.hpp"

namespace wvs {

// Takes every admitted-or-not bridge call: checks access, then hands it to a plug-in or to the
// application's dispatcher, and makes sure each call is answered exactly once.
class CommandRouter {
public:
    CommandRouter(const AppDefinition& app, const ShellConfig& config, Platform& platform);
    ~CommandRouter();

    // Checks a call's access, then hands it over.
    void route(CommandCall call);
    // One request from the wire, taken in the order that keeps what a caller costs in proportion
    // to what it may do: the key (without it the request is dropped: false, and `responder` never
    // answers), the command's name, the caller's access (a refused call is answered without its
    // body being read), then the body, read through `readBody` (at most the limit it is given and
    // one byte more; a body that cannot be read is answered with the reason) and parsed, and the
    // call routed. Every transport takes its requests here.
    using BodyReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::size_t limit)>;
    bool take(std::string_view pathAndQuery, std::string_view keyHex, CallerInfo caller, const BodyReader& readBody,
              Responder responder);
    // Tells every plug-in that a new document replaced the one in this web view.
    void documentReplaced(std::string_view webviewLabel);
    // Hands an event of the shell's own to the listeners the page in this web view registered.
    void emitEvent(std::string_view webviewLabel, std::string_view event, const nlohmann::json& payload);

    // The shell's own plug-ins (app, window, path ...), before the application's.
    const std::vector<std::unique_ptr<Plugin>>& builtinPlugins() const { return builtins_; }

private:
    Plugin* findPlugin(std::string_view name) const;
    // The access check: the grants that let the caller call `command`, or the refusal.
    std::expected<GrantList, std::string> admit(std::string_view command, const CallerInfo& caller) const;
    // Hands an admitted call, the grants that admitted it in it, to its plug-in or the dispatcher.
    void handOver(CommandCall call);

    const AppDefinition& app_;
    const ShellConfig& config_;
    Platform& platform_;
    std::vector<std::unique_ptr<Plugin>> builtins_;
    ResourceTable resources_;
    // Every check runs on the main thread today. The lock is still taken for the length of one
    // check: the definition hands its permission authority to the shell to be read under the
    // shell's own lock, so that a transport that checks on an engine's thread stays sound.
    mutable std::mutex authorityLock_;
};

// The shell's built-in plug-ins.
std::vector<std::unique_ptr<Plugin>> makeBuiltinPlugins();

}  // namespace wvs
