#include "webview_shell/opener.hpp"

namespace wvs {

// No command of the opener is available yet.
bool ExternalOpener::handle(std::string_view, CommandCall&, PluginContext&) { return false; }

}  // namespace wvs
