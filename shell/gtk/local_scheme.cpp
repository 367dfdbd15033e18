#include "local_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/local_response.hpp"

namespace wvs::gtk {
namespace {

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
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
    LocalResponse served = answerLocalRequest(&assets, uri ? uri : "", kSchemeLocalOrigin);
    // The engine shows a scheme's failures as load errors, not as pages: what is not served fails.
    if (served.status != 200) {
        fail(request, served.status == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_INVALID_ARGUMENT,
             std::string(served.body.begin(), served.body.end()));
        return;
    }
    const gint64 length = static_cast<gint64>(served.body.size());
    const GBytesPtr bytes(bytesOf(std::move(served.body)));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(served.status), served.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), served.mediaType.c_str());
    // The headers also as such, so that page script reading the response sees them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// What the scheme's handler is given: the provider, read only.
struct Served {
    const AssetProvider& assets;
};

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
    const AssetProvider& assets = static_cast<const Served*>(data)->assets;
    // Reported like every callback's fault; the request still fails rather than wait for ever.
    guardedCallbackOr([&] { answer(request, assets); },
                      [&] { fail(request, G_IO_ERROR_FAILED, "the page could not be served"); });
}

}  // namespace

void registerLocalScheme(WebKitWebContext* context, const AssetProvider& assets) {
    const std::string scheme(kSchemeLocalOrigin.scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), onRequest, new Served{assets},
                                           [](gpointer data) { delete static_cast<Served*>(data); });
}

}  // namespace wvs::gtk
