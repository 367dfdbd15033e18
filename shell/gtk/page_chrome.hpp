#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace wvs::gtk {

// What every window's chrome around its page needs from the shell.
struct PageChrome {
    // Names the program on its own pages (a page that failed to load).
    std::string productName;
    // The application's origin: a window of it shows no origin bar while its page is there.
    std::optional<std::string> hostedOrigin;
    // Hands an address to the desktop's default handler ("Open in Browser").
    std::function<void(const std::string& address)> openInBrowser;
};

// What a shell window holds around its web view: the origin bar and the find bar above the page,
// the loading indicator and the full-screen notice over it; the page's loads, dialogs and full
// screen are watched for them (page_loading.hpp, page_dialogs.hpp). `popup`: a window a page opened,
// which always shows where it is. Returns the widget the window holds.
GtkWidget* windowContent(GtkWindow* window, WebKitWebView* view, const PageChrome& chrome, bool popup);

}  // namespace wvs::gtk
