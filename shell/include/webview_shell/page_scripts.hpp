#pragma once

#include <string_view>

namespace wvs::scripts {

// The page side of the bridge: installs the shell's global object on every page.
std::string_view globalApi();
// The opener's page API, added under the global object when it exists.
std::string_view openerGlobalApi();

}  // namespace wvs::scripts
