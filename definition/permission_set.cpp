#include "norvalis/definition.hpp"

namespace norvalis {

// The program grants nothing yet: every plug-in command is refused for every caller.
wvs::PermissionAuthority buildPermissionAuthority() { return {}; }

}  // namespace norvalis
