#include "local_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "webview_shell/asset_serving.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"

namespace wvs::gtk {
namespace {

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    std::unique_ptr<GError, GErrorFree> error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Hands the buffer to GLib without copying; GLib frees it with the last reference.
GBytes* bytesOf(std::vector<std::uint8_t>&& buffer) {
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(buffer));
    const void* data = owned->data();
    const gsize size = owned->size();
    return g_bytes_new_with_free_func(
        data, size, [](gpointer p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
        owned.release());
}

void answer(WebKitURISchemeRequest* request, const AssetProvider& assets) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto address = Url::parse(uri ? uri : "");
    // Only the one origin is ours; other hosts or ports on this scheme are not served.
    if (!address || address->scheme() != kLocalScheme || address->host() != kLocalHost || address->port()) {
        fail(request, G_IO_ERROR_NOT_FOUND, std::string("not the local origin: ") + (uri ? uri : ""));
        return;
    }
    auto served = serveLocalAsset(assets, address->path());
    if (!served) {
        fail(request, G_IO_ERROR_INVALID_ARGUMENT, served.error());
        return;
    }
    const gint64 length = static_cast<gint64>(served->bytes.size());
    const std::string mediaType(served->mediaType);
    auto bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>(bytesOf(std::move(served->bytes)), g_bytes_unref);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), mediaType.c_str());
    // The media type also as a header, so that page script reading the response sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mediaType.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetProvider*>(data);
    guarded([&] { answer(request, assets); },
            [&](const std::string& description) { fail(request, G_IO_ERROR_FAILED, description); });
}

}  // namespace

void registerLocalScheme(WebKitWebContext* context, const AssetProvider& assets) {
    const std::string scheme(kLocalScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onRequest,
                                           const_cast<AssetProvider*>(&assets), nullptr);
}

}  // namespace wvs::gtk
