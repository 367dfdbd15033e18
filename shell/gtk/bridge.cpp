#include "bridge.hpp"

#include <libsoup/soup.h>

#include "gobject_ptr.hpp"
#include "loop_timer.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/bridge_envelope.hpp"

namespace wvs::gtk {
namespace {

void addScript(WebKitUserContentManager* manager, std::string_view source) {
    // The view need not end in a NUL, which the C function requires, hence the copy.
    const std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so ours is given up here.
    webkit_user_script_unref(script);
}

// Reads at most `limit` + 1 bytes, so that an oversized body is recognised without reading it all.
std::vector<std::uint8_t> readBody(WebKitURISchemeRequest* request, std::size_t limit) {
    std::vector<std::uint8_t> body;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    // A request without a body has no stream and reads as empty.
    if (!stream) return body;
    std::uint8_t chunk[16384];
    while (body.size() <= limit) {
        const gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    return body;
}

void finishWithAnswer(WebKitURISchemeRequest* request, const std::string& origin, const CallResult& result) {
    const std::string text = encodeAnswer(result);
    // g_bytes_new copies the text, so the response can still be read after this function has
    // returned and the string is gone.
    const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(text.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Answers are readable by the calling document only.
    if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The engine needs every request finished, so a dropped one ends in a plain error that tells the
// page no reason.
void finishDropped(WebKitURISchemeRequest* request) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "dropped"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

Bridge::Bridge(ShellSession& session, WebKitWebContext* context) : session_(session) {
    const std::string scheme(kIpcScheme);
    // The context keeps a bare pointer to this bridge, so the bridge must not move and must
    // outlive the requests.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Bridge::onRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that https pages may call it; CORS-enabled, so that the engine sends Origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// Web views are destroyed before the bridge; one still here hears from it no more.
Bridge::~Bridge() {
    for (const auto& [webView, label] : labels_) g_signal_handlers_disconnect_by_data(webView, this);
}

// Listeners and other state of a document go with it: the plug-ins hear of each new document in
// a web view's main frame.
void Bridge::watch(WebKitWebView* webView) {
    if (labels_.contains(webView)) return;
    g_signal_connect(webView, "load-changed", G_CALLBACK(&Bridge::onLoadChanged), this);
    g_signal_connect(webView, "destroy", G_CALLBACK(&Bridge::onDestroyed), this);
}

void Bridge::onDestroyed(GtkWidget* webView, gpointer data) {
    guardedCallback([&] { static_cast<Bridge*>(data)->detach(WEBKIT_WEB_VIEW(webView)); });
}

void Bridge::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<Bridge*>(data);
        // Committed is the point at which the new document takes the old one's place; the earlier
        // stages of a load may still fail and leave the old document standing.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto label = self->labels_.find(webView); label != self->labels_.end())
            self->session_.router().documentReplaced(label->second);
    });
}

void Bridge::attach(WebKitWebView* webView, const std::string& windowLabel) {
    watch(webView);
    labels_[webView] = windowLabel;
    // One source for all of them: the engine compiles and runs one script per document instead of
    // one per part. Each part is a closed function of its own, so joining changes nothing else.
    std::string joined;
    for (const std::string& script : session_.pageScripts(windowLabel)) {
        joined += script;
        joined += "\n;\n";
    }
    if (!joined.empty()) addScript(webkit_web_view_get_user_content_manager(webView), joined);
}

// The scripts are not added again, because the view shares them with one already attached; only
// the label and the load watch are its own.
void Bridge::registerView(WebKitWebView* webView, const std::string& windowLabel) {
    watch(webView);
    labels_[webView] = windowLabel;
}

void Bridge::detach(WebKitWebView* webView) {
    if (auto label = labels_.find(webView); label != labels_.end()) {
        g_signal_handlers_disconnect_by_data(webView, this);
        // The last document goes with its view, so the router hears of it as of a replaced one.
        // The label is still needed for this call, so the entry is erased afterwards.
        session_.router().documentReplaced(label->second);
        labels_.erase(label);
    }
}

void Bridge::onRequest(WebKitURISchemeRequest* request, gpointer self) {
    // A request that fails on its way is answered by its responder, made first (see handle).
    guardedCallback([&] { static_cast<Bridge*>(self)->handle(request); });
}

void Bridge::handle(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* originHeader = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::string origin = originHeader ? originHeader : "";
    // Every way out of here answers the request once, or drops it on purpose.
    auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::retain(request));
    Responder responder([held, origin](CallResult result) { finishWithAnswer(held->get(), origin, result); });
    const auto drop = [&] {
        responder.drop();
        finishDropped(request);
    };

    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    auto label = labels_.find(webView);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const std::string prefix = std::string(kIpcScheme) + "://localhost/";
    if (label == labels_.end() || !method || std::string_view(method) != "POST" || !uri.starts_with(prefix)) return drop();

    CallerInfo caller{.windowLabel = label->second, .webviewLabel = label->second, .origin = origin,
                      .local = kSchemeLocalOrigin.isOrigin(origin)};
    // Taken after this handler has returned, as on every platform: a command may open a dialog,
    // wait on the system or make windows, none of which belongs inside the engine's handler.
    runLater([alive = std::weak_ptr<bool>(alive_), this, held, address = std::string(uri.substr(prefix.size() - 1)),
              caller = std::move(caller), responder = std::move(responder)]() mutable {
        if (alive.expired()) return;
        WebKitURISchemeRequest* waiting = held->get();
        if (!session_.router().take(address, session_.bridgeKeyHex(), std::move(caller),
                                    [waiting](std::size_t limit) { return readBody(waiting, limit); }, std::move(responder)))
            finishDropped(waiting);
    });
}

}  // namespace wvs::gtk
