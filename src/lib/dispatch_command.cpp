/*
 * Answers the "greet" command by reading its "name" argument and sending the greeting, or the
 * argument's error, through the call's responder.
 */
#include "norvalis/dispatch_command.hpp"

#include "norvalis/greet.hpp"
#include "webview_shell/command_args.hpp"

namespace norvalis {

std::string greet(std::string_view name) {
    constexpr std::string_view kHead = "Hello, ";
    constexpr std::string_view kMiddle = "! You've been greeted from ";
    std::string out;
    // The final 1 is for the closing exclamation mark.
    out.reserve(kHead.size() + name.size() + kMiddle.size() + kImplementationLabel.size() + 1);
    out += kHead;
    out += name;
    out += kMiddle;
    out += kImplementationLabel;
    out += '!';
    return out;
}

bool dispatchCommand(wvs::CommandCall& call) {
    // Exact bytes: no case folding, trimming or prefix match.
    if (call.command != "greet") return false;

    auto name = wvs::stringArgument(call.arguments, call.command, "name");
    if (!name) {
        call.responder.fail(std::move(name.error()));
        // Still true: the command was recognised and has been answered, while false leaves it
        // unanswered.
        return true;
    }
    call.responder.succeed(greet(*name));
    return true;
}

bool CommandDispatcher::dispatch(wvs::CommandCall& call) { return dispatchCommand(call); }

}  // namespace norvalis
