#include "webview_shell/window_definition.hpp"

namespace wvs {

WindowAddress classifyWindowAddress(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return LocalPageAddress{std::string(text)};
    if (url->scheme() == "http" || url->scheme() == "https") return ExternalAddress{std::move(*url)};
    return CustomSchemeAddress{std::move(*url)};
}

}  // namespace wvs
