#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/glob.hpp"
#include "webview_shell/permissions.hpp"

namespace norvalis {

// The permission data as compiled in. The manifests and profiles live as JSON under
// definition/permissions; tools/resolve_permissions.py resolves them when the program is built and
// generates these three functions, so start-up only constructs the results.
std::map<std::string, wvs::PermissionManifest> permissionManifests();
std::vector<wvs::AccessProfile> accessProfiles();
wvs::PermissionTable permissionTable();

// A window or web-view label pattern of the table. One that does not parse as a glob ends
// start-up as a failure of the definition builder.
wvs::Glob labelPattern(std::string_view pattern);

}  // namespace norvalis
