#include "find_bar.hpp"

#include <memory>
#include <string>

#include "webview_shell/find_in_page.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kFindBarKey = "wvs-find-bar";
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* iconButton(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

// The FindBar that a bar widget holds; none once the widget is being destroyed.
FindBar* barOf(gpointer widget) { return static_cast<FindBar*>(g_object_get_data(G_OBJECT(widget), kFindBarKey)); }

}  // namespace

FindBar& FindBar::create(WebKitWebView* view) {
    auto owned = std::unique_ptr<FindBar>(new FindBar(view));
    FindBar& bar = *owned;
    keepOn(bar.bar_, kFindBarKey, std::move(owned));
    return bar;
}

FindBar::FindBar(WebKitWebView* view)
    : view_(GObjectPtr<WebKitWebView>::retain(view)),
      finder_(webkit_web_view_get_find_controller(view)),
      bar_(gtk_search_bar_new()),
      entry_(gtk_search_entry_new()),
      status_(gtk_label_new(nullptr)) {
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
    GtkWidget* previous = iconButton("go-up-symbolic", "Previous match (Shift+Enter)");
    GtkWidget* next = iconButton("go-down-symbolic", "Next match (Enter)");
    GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(steps), GTK_STYLE_CLASS_LINKED);
    gtk_container_add(GTK_CONTAINER(steps), previous);
    gtk_container_add(GTK_CONTAINER(steps), next);
    gtk_style_context_add_class(gtk_widget_get_style_context(status_), GTK_STYLE_CLASS_DIM_LABEL);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_add(GTK_CONTAINER(row), entry_);
    gtk_container_add(GTK_CONTAINER(row), steps);
    gtk_container_add(GTK_CONTAINER(row), status_);
    gtk_container_add(GTK_CONTAINER(bar_), row);
    // Not connected as the bar's entry: the bar would then empty the field on closing, and a
    // browser keeps the last search for the next Ctrl+F.
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);

    g_signal_connect(entry_, "search-changed", G_CALLBACK(onSearchChanged), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(onPrevious), this);
    g_signal_connect(next, "clicked", G_CALLBACK(onNext), this);
    g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(onModeChanged), this);
    // Disconnected when the bar's widget goes.
    g_signal_connect_object(finder_, "counted-matches", G_CALLBACK(onCounted), bar_, GConnectFlags{});
    g_signal_connect_object(finder_, "failed-to-find-text", G_CALLBACK(onNotFound), bar_, GConnectFlags{});
    g_signal_connect_object(view, "load-changed", G_CALLBACK(onLoadChanged), bar_, GConnectFlags{});
}

bool FindBar::isOpen() const { return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_)); }

void FindBar::open() {
    const bool wasOpen = isOpen();
    if (!wasOpen) keepSelection(true);
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    gtk_widget_grab_focus(entry_);  // selects the field's text
    if (!wasOpen) search();
}

// The page's selection, kept while the bar is open and given back to its focused field after
// (webview_shell/find_in_page.hpp); in a world of its own, so that the page sees nothing of it.
void FindBar::keepSelection(bool opening) {
    const std::string script = std::string(scripts::findSelection()) + (opening ? "(true)" : "(false)");
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), "wvs-find-bar",
                                        nullptr, nullptr, nullptr, nullptr);
}

void FindBar::next() { step(true); }

void FindBar::previous() { step(false); }

void FindBar::close() { gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE); }

void FindBar::step(bool forward) {
    if (!isOpen()) {
        open();
        return;
    }
    // A step taken before the field's pause has run, or in a document that came after the search,
    // searches (and counts) the text as it now stands.
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    const char* searched = webkit_find_controller_get_search_text(finder_);
    if (!*text) return;
    if (newDocument_ || !searched || std::string_view(searched) != text) {
        search();
        return;
    }
    if (forward) webkit_find_controller_search_next(finder_);
    else webkit_find_controller_search_previous(finder_);
}

void FindBar::search() {
    newDocument_ = false;
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (!*text) {
        webkit_find_controller_search_finish(finder_);
        showStatus("", false);
        return;
    }
    // The count comes on its own: a search reports only the matches up to the one it went to.
    webkit_find_controller_count_matches(finder_, text, kFindOptions, kFindMatchLimit);
    webkit_find_controller_search(finder_, text, kFindOptions, kFindMatchLimit);
}

void FindBar::showStatus(const char* text, bool failed) {
    gtk_label_set_text(GTK_LABEL(status_), text);
    GtkStyleContext* style = gtk_widget_get_style_context(entry_);
    if (failed) gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    else gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

void FindBar::onSearchChanged(GtkSearchEntry*, gpointer self) {
    guardedCallback([&] { static_cast<FindBar*>(self)->search(); });
}

void FindBar::onPrevious(GtkButton*, gpointer self) {
    guardedCallback([&] { static_cast<FindBar*>(self)->previous(); });
}

void FindBar::onNext(GtkButton*, gpointer self) {
    guardedCallback([&] { static_cast<FindBar*>(self)->next(); });
}

// Closed by a key, by its close button or by code: the highlight goes, and a focus that was in the
// bar goes back to the page.
void FindBar::onModeChanged(GObject*, GParamSpec*, gpointer data) {
    guardedCallback([&] {
        auto* self = static_cast<FindBar*>(data);
        if (self->isOpen()) return;
        webkit_find_controller_search_finish(self->finder_);
        self->showStatus("", false);
        GtkWidget* top = gtk_widget_get_toplevel(self->bar_);
        GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
        if (!focus || focus == self->bar_ || gtk_widget_is_ancestor(focus, self->bar_))
            gtk_widget_grab_focus(GTK_WIDGET(self->view_.get()));
        self->keepSelection(false);
    });
}

void FindBar::onCounted(WebKitFindController*, guint matches, gpointer bar) {
    guardedCallback([&] {
        FindBar* self = barOf(bar);
        if (!self || !self->isOpen()) return;
        const FindOutcome outcome{.matches = matches, .overLimit = matches == G_MAXUINT};
        self->showStatus(findMatchesText(outcome).c_str(), matches == 0);
    });
}

void FindBar::onNotFound(WebKitFindController*, gpointer bar) {
    guardedCallback([&] {
        FindBar* self = barOf(bar);
        if (!self || !self->isOpen()) return;
        self->showStatus(findMatchesText(FindOutcome{}).c_str(), true);
    });
}

// A new document has none of the old one's matches: the count goes, and the next step searches
// the new one (without moving it on its own while it loads).
void FindBar::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer bar) {
    guardedCallback([&] {
        FindBar* self = barOf(bar);
        if (!self || event != WEBKIT_LOAD_COMMITTED) return;
        self->newDocument_ = true;
        self->showStatus("", false);
    });
}

}  // namespace wvs::gtk
