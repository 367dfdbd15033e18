#pragma once

#include <webkit2/webkit2.h>

#include "webview_shell/asset_provider.hpp"

namespace wvs::gtk {

// Serves the provider's assets at the local origin (kSchemeLocalOrigin) to every web view of the
// context. The scheme is marked secure and CORS-enabled. The provider must outlive the context.
void registerLocalScheme(WebKitWebContext* context, const AssetProvider& assets);

}  // namespace wvs::gtk
