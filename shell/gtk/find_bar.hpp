#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace wvs::gtk {

// The find bar of one web view: a search bar above the page that finds as the user types through
// the engine's find controller, highlights the matches and says how many there are. It belongs to
// its widget and goes with it.
class FindBar {
public:
    // The bar's widget, not yet in a container; the FindBar lives as long as the widget.
    static FindBar& create(WebKitWebView* view);
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    GtkWidget* widget() const { return bar_; }
    bool isOpen() const;
    // The field the search is typed in.
    GtkWidget* field() const { return entry_; }

    // Shows the bar and puts the focus in its field, its text selected, and finds that text again.
    void open();
    // The next or previous match, wrapping around; a closed bar opens first.
    void next();
    void previous();
    // Hides the bar, clears the highlighted matches and gives the focus back to the page, with the
    // selection its focused field had.
    void close();

private:
    explicit FindBar(WebKitWebView* view);
    static void onSearchChanged(GtkSearchEntry*, gpointer self);
    static void onModeChanged(GObject*, GParamSpec*, gpointer self);
    static void onCounted(WebKitFindController*, guint matches, gpointer bar);
    static void onNotFound(WebKitFindController*, gpointer bar);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer bar);
    static void onPrevious(GtkButton*, gpointer self);
    static void onNext(GtkButton*, gpointer self);
    void search();
    void keepSelection(bool opening);
    void step(bool forward);
    void showStatus(const char* text, bool failed);

    GObjectPtr<WebKitWebView> view_;  // kept until the bar goes, whichever widget is destroyed first
    WebKitFindController* finder_;     // the view's own
    GtkWidget* bar_;                // owns this object through its data
    GtkWidget* entry_;
    GtkWidget* status_;
    bool newDocument_ = false;  // the page has changed documents since the last search
};

}  // namespace wvs::gtk
