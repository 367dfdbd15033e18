/*
 * Joins the generated manifests and table into one permission authority, and parses the table's
 * label patterns, where a bad one goes to raiseFatal.
 */
#include "norvalis/definition.hpp"
#include "norvalis/permission_data.hpp"
#include "webview_shell/fatal.hpp"

namespace norvalis {

wvs::Glob labelPattern(std::string_view pattern) {
    auto glob = wvs::Glob::parse(pattern);
    if (!glob) wvs::raiseFatal("the permission table's label pattern does not parse: " + glob.error());
    return std::move(*glob);
}

// Both parts are constructed anew on each call.
wvs::PermissionAuthority buildPermissionAuthority() {
    return wvs::PermissionAuthority{.manifests = permissionManifests(), .table = permissionTable()};
}

}  // namespace norvalis
