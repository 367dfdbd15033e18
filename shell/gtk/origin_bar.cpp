/*
 * Builds a bar of widgets for a web view and refills it when a document is committed. Its state is
 * kept on the view under one key, where the load and click handlers find it again. `originBar`
 * decides from the address and the TLS state whether a bar is due and what it shows. The button
 * hands the address stored by the last refill to the chrome's `openInBrowser`.
 */
#include "origin_bar.hpp"

#include <memory>
#include <string>

#include "chrome_style.hpp"
#include "gobject_ptr.hpp"
#include "local_scheme.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/origin_bar.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kBarKey = "wvs-origin-bar";

// The chrome is borrowed and must outlive this; the widget pointers hold no references of their
// own.
struct Bar {
    const PageChrome* chrome = nullptr;
    bool popup = false;
    GtkWidget* box = nullptr;
    GtkWidget* icon = nullptr;
    GtkWidget* security = nullptr;
    GtkWidget* host = nullptr;
    GtkWidget* open = nullptr;
    std::string openable;

    void update(WebKitWebView* view) {
        const char* uri = webkit_web_view_get_uri(view);
        // A document that came over https at all came over a connection the engine accepted: one
        // whose certificate it could not trust never loads (page_loading.cpp), and the one it is told
        // to trust in a development build carries its errors all the same.
        GTlsCertificate* certificate = nullptr;
        GTlsCertificateFlags errors{};
        const bool trusted = webkit_web_view_get_tls_info(view, &certificate, &errors) && certificate;
        const auto bar = originBar(uri ? uri : "", chrome->hostedOrigin, kSchemeLocalOrigin.origin, popup, trusted);
        if (!bar) {
            gtk_widget_hide(box);
            return;
        }
        // `Secure` shows the lock alone, `NotSecure` the other icon with its label, and
        // `NoConnection` neither: the insecure icon is still set then, but hidden.
        const bool secure = bar->security == OriginBar::Security::Secure;
        gtk_image_set_from_icon_name(GTK_IMAGE(icon), secure ? "channel-secure-symbolic" : "channel-insecure-symbolic",
                                     GTK_ICON_SIZE_MENU);
        gtk_widget_set_visible(icon, bar->security != OriginBar::Security::NoConnection);
        gtk_widget_set_visible(security, bar->security == OriginBar::Security::NotSecure);
        atk_object_set_name(gtk_widget_get_accessible(icon), secure ? "Secure connection" : "Not secure");
        // Both parts go into Pango markup, where a raw `&` or `<` would break the parse.
        const GCharPtr lead(g_markup_escape_text(bar->host.lead.c_str(), -1));
        const GCharPtr registrable(g_markup_escape_text(bar->host.registrable.c_str(), -1));
        const std::string markup = std::string("<span alpha=\"70%\">") + lead.get() + "</span><b>" + registrable.get() + "</b>";
        gtk_label_set_markup(GTK_LABEL(host), markup.c_str());
        openable = bar->openable.value_or("");
        gtk_widget_set_visible(open, bar->openable.has_value() && chrome->openInBrowser);
        gtk_widget_show(box);
    }
};

Bar* barOf(WebKitWebView* view) { return findKept<Bar>(view, kBarKey); }

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        // From the commit on, the view's address and certificate are those of the new document.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (Bar* bar = barOf(view)) bar->update(view);
    });
}

void onOpen(GtkButton*, gpointer view) {
    guardedCallback([&] {
        Bar* bar = barOf(WEBKIT_WEB_VIEW(view));
        if (bar && !bar->openable.empty() && bar->chrome->openInBrowser) bar->chrome->openInBrowser(bar->openable);
    });
}

}  // namespace

GtkWidget* originBarFor(WebKitWebView* view, const PageChrome& chrome, bool popup) {
    auto bar = std::make_unique<Bar>();
    bar->chrome = &chrome;
    bar->popup = popup;
    bar->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    addChromeClass(bar->box, "wvs-origin-bar");
    atk_object_set_name(gtk_widget_get_accessible(bar->box), "Site");

    bar->icon = gtk_image_new();
    bar->security = gtk_label_new(std::string(kNotSecure).c_str());
    addChromeClass(bar->security, "wvs-not-secure");
    bar->host = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(bar->host), PANGO_ELLIPSIZE_START);  // the registrable end stays
    gtk_label_set_selectable(GTK_LABEL(bar->host), FALSE);
    bar->open = gtk_button_new_with_label(std::string(kOpenInBrowser).c_str());
    gtk_widget_set_can_focus(bar->open, FALSE);
    // Tied to the view's lifetime without owning it: once the view is gone the handler is
    // disconnected, so `onOpen` never gets a dead pointer.
    g_signal_connect_object(bar->open, "clicked", G_CALLBACK(onOpen), view, GConnectFlags{});
    gtk_box_pack_start(GTK_BOX(bar->box), bar->icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar->box), bar->security, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar->box), bar->host, FALSE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(bar->box), bar->open, FALSE, FALSE, 0);
    // The order matters: the children are made visible first, then the box is exempted from a
    // later `gtk_widget_show_all` on its window and hidden, so that only `update` brings it up.
    gtk_widget_show_all(bar->box);
    gtk_widget_set_no_show_all(bar->box, TRUE);
    gtk_widget_hide(bar->box);
    // Read before the move below, which leaves `bar` empty.
    GtkWidget* box = bar->box;
    keepOn(view, kBarKey, std::move(bar));
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    return box;
}

}  // namespace wvs::gtk
