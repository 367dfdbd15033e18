#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview_shell/grant_list.hpp"
#include "webview_shell/permissions.hpp"

namespace wvs {

// Arguments of a bridge call: parsed JSON (normally an object of named arguments) or a raw body.
using RawBody = std::vector<std::uint8_t>;
using CallArguments = std::variant<nlohmann::json, RawBody>;

struct CallResult {
    bool ok = true;
    nlohmann::json value;
};

// Accepts exactly one answer; later answers are ignored.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::function<void(CallResult)> send) : send_(std::move(send)) {}

    void succeed(nlohmann::json value) { answer({true, std::move(value)}); }
    void fail(nlohmann::json value) { answer({false, std::move(value)}); }
    bool answered() const { return answered_; }
    // For a handler whose answer comes later (from another process): the returned responder
    // answers the call, and this one counts as answered.
    Responder defer() {
        Responder later(std::move(send_));
        send_ = nullptr;
        answered_ = true;
        return later;
    }

private:
    void answer(CallResult result) {
        if (answered_) return;
        answered_ = true;
        if (send_) send_(std::move(result));
    }
    std::function<void(CallResult)> send_;
    bool answered_ = false;
};

// Who made a call, as the shell knows it (never as the page claims it).
struct CallerInfo {
    std::string windowLabel;
    std::string webviewLabel;
    std::string origin;  // as reported by the engine; "null" or empty when opaque or absent
    bool local = false;  // exactly the program's own origin
};

struct CommandCall {
    std::string command;
    CallArguments arguments;
    CallerInfo caller;
    GrantList grants;  // resolved by the access check, possibly none
    Responder responder;
};

// Handles the program's own (non-plug-in) commands. Returns false, without answering, for a name it
// does not handle; the shell then answers "Command <name> not found".
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual bool dispatch(CommandCall& call) = 0;
};

}  // namespace wvs
