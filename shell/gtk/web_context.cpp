/*
 * Builds the WebKit context behind a window's web views, from one of three sources: ephemeral
 * state, a profile folder, or the engine's default context. The source is settled first, because
 * the permission memory, the local scheme and the development certificate are all attached to the
 * context it yields. The compositing choice is read once here and kept with the result.
 */
#include "web_context.hpp"

#include <cstdio>
#include <string>

#include "compositing_choice.hpp"
#include "local_scheme.hpp"
#include "webview_shell/trace.hpp"

namespace wvs::gtk {
namespace {

// A certificate that does not load is reported on stderr and the context stays as it was, so
// startup goes on. One that loads is accepted for dev.host alone, and in this context only.
void trustDevelopmentCertificate(WebKitWebContext* context, const DevTrustedCertificate& dev) {
    GError* raw = nullptr;
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(dev.pem.c_str(), -1, &raw));
    // Wrapped after the call above, which is what fills raw; the error is then freed on either
    // path.
    GErrorPtr error(raw);
    if (!certificate) {
        std::fprintf(stderr, "development build: the trusted certificate does not load: %s\n",
                     error ? error->message : "unknown error");
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), dev.host.c_str());
    std::fprintf(stderr, "development build: accepting the development certificate for %s\n", dev.host.c_str());
}

}  // namespace

std::unique_ptr<WebContext> WebContext::create(const AppDefinition& app, const WindowDefinition& window,
                                               const std::optional<std::filesystem::path>& profile) {
    auto result = std::make_unique<WebContext>();
    result->compositing_ = machineCompositing();
    // Tested before the profile, so a private window gets an ephemeral context even when a folder
    // is passed.
    if (window.incognito) {
        result->context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    } else if (profile) {
        const std::string base = profile->string();
        // A profile of /p keeps its data under /p, its cache under /p/cache and its cookies in
        // /p/cookies.sqlite.
        const std::string cache = (*profile / "cache").string();
        auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        result->context_ = GObjectPtr<WebKitWebContext>::adopt(
            webkit_web_context_new_with_website_data_manager(manager.get()));
        // Cookies live in memory unless the engine is told where to keep them.
        const std::string cookies = (*profile / "cookies.sqlite").string();
        // The cookie manager belongs to the data manager the new context was built on, so this
        // setting reaches that context.
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        // No local data folder: the engine's own default profile.
        result->context_ = GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
    }
    // Without a profile folder (a private window) answers are remembered for the run only.
    result->permissions_ = std::make_unique<PermissionMemory>(result->context_.get(), profile);
    if (app.assets) registerLocalScheme(result->context_.get(), *app.assets);
    if (const auto& dev = app.config.build.devTrustedCertificate) trustDevelopmentCertificate(result->context_.get(), *dev);
    traceMilestone("web context ready");
    return result;
}

}  // namespace wvs::gtk
