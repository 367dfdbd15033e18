/*
 * Builds the download report window and answers the buttons in its rows. Both kinds of report go
 * through addRow, which makes the window on first use, puts the new row on top and drops the
 * oldest one past the limit. What a click needs travels on the widgets as GObject data, so the
 * static handlers read it from the button, pass the file to the platform and write a failure into
 * that row's status line.
 */
#include "download_list.hpp"

#include <expected>
#include <memory>
#include <span>

#include "gobject_ptr.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kFileKey = "wvs-download-file";
// A borrowed pointer, set on the row and on its buttons; it holds no reference, because the label
// lives in the same row as they do.
constexpr const char* kStatusKey = "wvs-download-status";

GtkWidget* label(const std::string& text, bool dim) {
    GtkWidget* widget = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_MIDDLE);
    if (dim) gtk_style_context_add_class(gtk_widget_get_style_context(widget), GTK_STYLE_CLASS_DIM_LABEL);
    return widget;
}

// The file a row's button stands for.
const std::filesystem::path& fileOf(GtkButton* button) {
    // The reference is good only while the button lives, as the path is stored on it.
    return *static_cast<const std::filesystem::path*>(g_object_get_data(G_OBJECT(button), kFileKey));
}

// The status line of the button's row, kept while an answer may come back to it.
std::shared_ptr<GObjectPtr<GtkWidget>> statusOf(GtkButton* button) {
    // Holds a reference to the label, so an answer that arrives after the row was dropped still
    // writes to a live object. Copies of the callback share that one reference.
    return std::make_shared<GObjectPtr<GtkWidget>>(
        GObjectPtr<GtkWidget>::retain(GTK_WIDGET(g_object_get_data(G_OBJECT(button), kStatusKey))));
}

}  // namespace

// The buttons' handlers hold a plain pointer to this list, so the window and its rows must go with
// it.
DownloadList::~DownloadList() {
    if (window_) gtk_widget_destroy(window_);
}

GtkWidget* DownloadList::addRow(GtkWindow* near, const std::string& name, const std::string& status) {
    if (!window_) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "Downloads");
        gtk_window_set_default_size(GTK_WINDOW(window_), 480, 320);
        // Closed by the user: hidden, its list kept for the next report.
        g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        rows_ = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(rows_), GTK_SELECTION_NONE);
        gtk_container_add(GTK_CONTAINER(scrolled), rows_);
        gtk_container_add(GTK_CONTAINER(window_), scrolled);
    }
    // Only a hidden window is tied to a new parent; one already on screen stays with the window it
    // was opened for.
    if (near && !gtk_widget_get_visible(window_)) gtk_window_set_transient_for(GTK_WINDOW(window_), near);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    g_object_set(row, "margin", 6, nullptr);
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_pack_start(GTK_BOX(text), label(name, false), FALSE, FALSE, 0);
    GtkWidget* statusLine = label(status, true);
    gtk_box_pack_start(GTK_BOX(text), statusLine, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(row), kStatusKey, statusLine);
    gtk_list_box_insert(GTK_LIST_BOX(rows_), row, 0);
    // Rows count from 0, so index 100 exists only once a 101st row is in. Each call adds one row,
    // so removing one is enough.
    if (GtkListBoxRow* oldest = gtk_list_box_get_row_at_index(GTK_LIST_BOX(rows_), kRowsKept))
        gtk_widget_destroy(GTK_WIDGET(oldest));
    return row;
}

void DownloadList::finished(GtkWindow* near, const std::filesystem::path& file) {
    GtkWidget* row = addRow(near, file.filename().string(), "Saved in " + file.parent_path().string());
    GtkWidget* statusLine = GTK_WIDGET(g_object_get_data(G_OBJECT(row), kStatusKey));
    const auto button = [&](const char* text, GCallback clicked) {
        GtkWidget* widget = gtk_button_new_with_mnemonic(text);
        // Each button gets its own copy of the path, since `file` belongs to the caller.
        keepOn(widget, kFileKey, std::make_unique<std::filesystem::path>(file));
        g_object_set_data(G_OBJECT(widget), kStatusKey, statusLine);
        g_signal_connect(widget, "clicked", clicked, this);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
    };
    button("_Open", G_CALLBACK(onOpen));
    button("Show in _Folder", G_CALLBACK(onShowInFolder));
    // Shows the new row's widgets and also reopens a window the user had closed.
    gtk_widget_show_all(window_);
}

void DownloadList::failed(GtkWindow* near, const std::string& name, const std::string& reason) {
    // The name can be empty, for example when it is taken from an address that ends in a slash.
    addRow(near, name.empty() ? "A download" : name, "Failed: " + reason);
    gtk_widget_show_all(window_);
}

void DownloadList::onOpen(GtkButton* button, gpointer data) {
    guardedCallback([&] {
        static_cast<DownloadList*>(data)->platform_.openWithDefaultHandlerAsync(
            fileOf(button).string(), [status = statusOf(button)](std::expected<void, std::string> opened) {
                // Success leaves the "Saved in" text as it was.
                if (!opened) gtk_label_set_text(GTK_LABEL(status->get()), ("Not opened: " + opened.error()).c_str());
            });
    });
}

void DownloadList::onShowInFolder(GtkButton* button, gpointer data) {
    guardedCallback([&] {
        const std::filesystem::path& file = fileOf(button);
        static_cast<DownloadList*>(data)->platform_.revealItemsInFolderAsync(
            file.parent_path(), std::span(&file, 1), [status = statusOf(button)](std::expected<void, std::string> shown) {
                if (!shown) gtk_label_set_text(GTK_LABEL(status->get()), ("Not shown: " + shown.error()).c_str());
            });
    });
}

}  // namespace wvs::gtk
