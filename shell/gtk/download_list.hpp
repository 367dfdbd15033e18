#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "webview_shell/platform.hpp"

namespace wvs::gtk {

// The one window ("Downloads") that reports how the downloads of the run ended, newest first: each
// finished one with buttons that open its file and show it in its folder, each failed one with
// the reason. It opens at the first report, and a window the user closed opens again at the next,
// with the list kept; many downloads never make many windows.
class DownloadList {
public:
    explicit DownloadList(Platform& platform) : platform_(platform) {}
    ~DownloadList();
    DownloadList(const DownloadList&) = delete;
    DownloadList& operator=(const DownloadList&) = delete;

    // `near`: the window of the page that downloaded (may be null).
    void finished(GtkWindow* near, const std::filesystem::path& file);
    void failed(GtkWindow* near, const std::string& name, const std::string& reason);

    // The rows kept: the oldest goes beyond this.
    static constexpr int kRowsKept = 100;

private:
    GtkWidget* addRow(GtkWindow* near, const std::string& name, const std::string& status);
    static void onOpen(GtkButton* button, gpointer self);
    static void onShowInFolder(GtkButton* button, gpointer self);

    Platform& platform_;
    GtkWidget* window_ = nullptr;  // made at the first report, hidden (not destroyed) when closed
    GtkWidget* rows_ = nullptr;
};

}  // namespace wvs::gtk
