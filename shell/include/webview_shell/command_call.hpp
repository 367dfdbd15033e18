#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// What a call that ended without an answer of its own is answered.
inline constexpr std::string_view kEndedWithoutAnswer = "the command ended without an answer";

// The one way a call is answered: accepts exactly one answer (later answers are ignored) and
// cannot be copied. One that goes unanswered answers kEndedWithoutAnswer, so that the page's promise
// (and the engine's request behind it) never waits for ever; only a call dropped on purpose, one
// without this run's key, stays unanswered.
class Responder {
public:
    Responder() = default;
    explicit Responder(std::function<void(CallResult)> send) : send_(std::move(send)) {}
    Responder(Responder&& other) noexcept
        : send_(std::exchange(other.send_, nullptr)), answered_(std::exchange(other.answered_, true)) {}
    Responder& operator=(Responder&& other) noexcept {
        if (this != &other) {
            endUnanswered();
            send_ = std::exchange(other.send_, nullptr);
            answered_ = std::exchange(other.answered_, true);
        }
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { endUnanswered(); }

    void succeed(nlohmann::json value) { answer({true, std::move(value)}); }
    void fail(nlohmann::json value) { answer({false, std::move(value)}); }
    bool answered() const { return answered_; }
    // For a handler whose answer comes later (from another process): the returned responder
    // answers the call, and this one counts as answered.
    Responder defer() {
        Responder later(std::exchange(send_, nullptr));
        answered_ = true;
        return later;
    }
    // The call is dropped without a word: nothing is ever sent.
    void drop() {
        send_ = nullptr;
        answered_ = true;
    }

private:
    void answer(CallResult result) {
        if (answered_) return;
        answered_ = true;
        if (send_) std::exchange(send_, nullptr)(std::move(result));
    }
    // A destructor throws nothing: an answer that cannot be sent now is lost with its page.
    void endUnanswered() noexcept {
        try {
            fail(std::string(kEndedWithoutAnswer));
        } catch (...) {
        }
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
