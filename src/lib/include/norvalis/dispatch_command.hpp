#pragma once

#include "webview_shell/command_call.hpp"

namespace norvalis {

// The dispatcher of the program's own commands.
class CommandDispatcher final : public wvs::Dispatcher {
public:
    bool dispatch(wvs::CommandCall& call) override;
};

bool dispatchCommand(wvs::CommandCall& call);

}  // namespace norvalis
