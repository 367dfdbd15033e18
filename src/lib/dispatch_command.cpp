#include "norvalis/dispatch_command.hpp"

namespace norvalis {

// The program's own commands are not wired yet: every name is left to the shell's not-found answer.
bool dispatchCommand(wvs::CommandCall&) { return false; }

bool CommandDispatcher::dispatch(wvs::CommandCall& call) { return dispatchCommand(call); }

}  // namespace norvalis
