#include "downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download_list.hpp"
#include "gobject_ptr.hpp"
#include "question.hpp"
#include "view_window.hpp"
#include "webview_shell/download_gate.hpp"
#include "webview_shell/download_name.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/permission_answers.hpp"
#include "webview_shell/url.hpp"

namespace wvs::gtk {
namespace {

// The engine writes a download to "<destination>.wkdownload" and renames it to the destination
// when it ends; a failed download takes both away.
constexpr std::string_view kPartialSuffix = ".wkdownload";

// The names the downloads of one context hold, each download's file and the engine's partial file
// beside it, from the moment a name is chosen until the download ends. Names are chosen on worker
// threads; each reservation is one step under the lock.
class DownloadNames {
public:
    // Takes `path` for a download: it is free on disk (and so is its partial file's name), no
    // download of ours holds either name, and the file is then created empty, exclusively, so that
    // no one else takes it meanwhile.
    std::expected<bool, std::string> reserve(const std::filesystem::path& path) {
        const std::string file = path.string(), partial = file + std::string(kPartialSuffix);
        std::lock_guard lock(mutex_);
        if (held_.contains(file) || held_.contains(partial)) return false;
        struct stat existing{};
        if (::lstat(partial.c_str(), &existing) == 0) return false;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) return false;
            return std::unexpected(path.filename().string() + " cannot be created in " + path.parent_path().string() +
                                   ": " + std::strerror(errno));
        }
        ::close(fd);
        held_.insert(file);
        held_.insert(partial);
        return true;
    }

    void release(const std::string& file) {
        std::lock_guard lock(mutex_);
        held_.erase(file);
        held_.erase(file + std::string(kPartialSuffix));
    }

private:
    std::mutex mutex_;
    std::set<std::string> held_;
};

// What the downloads of one context share: the names they hold, and where they are reported.
struct ContextDownloads {
    explicit ContextDownloads(Platform& platform) : list(platform) {}
    std::shared_ptr<DownloadNames> names = std::make_shared<DownloadNames>();
    DownloadList list;
};

// What the handlers know of one download, owned by the download.
struct DownloadState {
    ContextDownloads* shared = nullptr;  // its context's, which outlives every download of it
    std::string reserved;                // the file reserved for it, once one is
    bool ended = false;                  // failed or cancelled
    // The window it is reported near: its page's when it started, or the opener's of a popup that
    // closed for it.
    std::optional<WeakObject> near;
};

constexpr const char* kStateKey = "wvs-download";
constexpr const char* kSaveAsKey = "wvs-download-save-as";

DownloadState* downloadStateOf(WebKitDownload* download) { return findKept<DownloadState>(download, kStateKey); }

void onReservationRemoved(GObject* file, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    g_file_delete_finish(G_FILE(file), result, &raw);
    const GErrorPtr error(raw);
    if (!error) return;
    guardedCallback([&] {
        const GCharPtr path(g_file_get_path(G_FILE(file)));
        std::fprintf(stderr, "the empty file reserved for a download, %s, could not be removed: %s\n",
                     path ? path.get() : "(no path)", error->message);
    });
}

// The reserved file was never handed to the engine: it is removed, and its name is free again.
// Nothing cancels the removal: it is owed to the download folder whatever becomes of the window.
void giveUpReservation(DownloadState& state) {
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(state.reserved.c_str()));
    g_file_delete_async(file.get(), G_PRIORITY_DEFAULT, nullptr, onReservationRemoved, nullptr);
    state.shared->names->release(std::exchange(state.reserved, {}));
}

// A web view's page and its downloads: the gate of its document, and the question it may ask.
struct ViewDownloads {
    GtkWindow* (*started)(WebKitWebView* view) = nullptr;
    DownloadGate gate;
    // The committed document's address: while a navigation is on its way the web view's address
    // already names where it goes, not the page that asks.
    std::string document;
    GtkWidget* question = nullptr;  // owned by the toolkit until answered
    std::vector<std::move_only_function<void(bool)>> waiting;
};

constexpr const char* kViewKey = "wvs-view-downloads";

ViewDownloads* viewDownloadsOf(WebKitWebView* view) { return view ? findKept<ViewDownloads>(view, kViewKey) : nullptr; }


// Asks, once for the document, whether its page may download several files; the downloads that
// wait meanwhile get the answer.
void askAboutSeveral(WebKitWebView* view, ViewDownloads& downloads) {
    const SeveralDownloadsQuestion words = severalDownloadsQuestion(questionSite(downloads.document));
    const Question question{
        .title = words.title,
        .text = words.text,
        .detail = words.detail,
        .decline = "_" + std::string(kBlockDownloads),
        .accept = "_" + std::string(kAllowDownloads),
    };
    downloads.question = ask(windowOf(view), question,
                             [view = GObjectPtr<WebKitWebView>::retain(view)](Answer answer) {
                                 ViewDownloads* downloads = viewDownloadsOf(view.get());
                                 if (!downloads) return;
                                 downloads->question = nullptr;
                                 downloads->gate.answered(answer == Answer::Dismissed
                                                              ? std::nullopt
                                                              : std::optional<bool>(answer == Answer::Accepted));
                                 for (auto& admit : std::exchange(downloads->waiting, {})) admit(answer == Answer::Accepted);
                             });
}

void admitDownload(WebKitWebView* view, std::move_only_function<void(bool)> admit) {
    ViewDownloads* downloads = viewDownloadsOf(view);
    if (!downloads) {
        admit(true);
        return;
    }
    switch (downloads->gate.begin(DownloadGate::Clock::now())) {
        case DownloadGate::Decision::Start: admit(true); return;
        case DownloadGate::Decision::Cancel: admit(false); return;
        case DownloadGate::Decision::Ask:
            downloads->waiting.push_back(std::move(admit));
            askAboutSeveral(view, *downloads);
            return;
        case DownloadGate::Decision::Wait: downloads->waiting.push_back(std::move(admit)); return;
    }
}

// The user's own clicks and keys in the page, before the page has them.
gboolean onUserInput(WebKitWebView* view, GdkEvent*, gpointer) {
    guardedCallback([&] {
        if (ViewDownloads* downloads = viewDownloadsOf(view)) downloads->gate.userInput(DownloadGate::Clock::now());
    });
    return FALSE;  // only watched
}

// A new document starts afresh; a question about the one before goes with it.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        ViewDownloads* downloads = viewDownloadsOf(view);
        if (event != WEBKIT_LOAD_COMMITTED || !downloads) return;
        if (downloads->question) gtk_widget_destroy(downloads->question);
        downloads->gate.documentReplaced();
        const char* uri = webkit_web_view_get_uri(view);
        downloads->document = uri ? uri : "";
    });
}

// A name chosen off the loop: the folder is created and the file reserved there.
struct DestinationChoice {
    std::shared_ptr<DownloadNames> names;
    std::string suggested;
    std::expected<std::string, std::string> path = std::unexpected(std::string("no destination was chosen"));
};

std::expected<std::string, std::string> chooseDestination(DownloadNames& names, const std::string& suggested) {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::filesystem::path folder = downloads ? downloads : (std::filesystem::path(g_get_home_dir()) / "Downloads");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("the download folder " + folder.string() + " cannot be created: " + ec.message());
    // The longest name the folder takes, less the engine's suffix for the partial file.
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX;
    if (limit <= kPartialSuffix.size())
        return std::unexpected("the download folder " + folder.string() + " takes no name long enough");
    auto name = chooseDownloadName(suggested, limit - kPartialSuffix.size(),
                                   [&](const std::string& candidate) { return names.reserve(folder / candidate); });
    if (!name) return std::unexpected(name.error());
    return (folder / *name).string();
}

void chooseOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* choice = static_cast<DestinationChoice*>(data);
    guardedCallbackOr([&] { choice->path = chooseDestination(*choice->names, choice->suggested); },
                      [&] { choice->path = std::unexpected(std::string("no destination could be chosen")); });
    g_task_return_boolean(task, TRUE);
}

// The window a download is reported near, while it is open.
GtkWindow* reportWindowOf(WebKitDownload* download) {
    DownloadState* state = downloadStateOf(download);
    if (state && state->near) {
        const auto window = state->near->get();
        return window && gtk_widget_get_visible(GTK_WIDGET(window.get())) ? GTK_WINDOW(window.get()) : nullptr;
    }
    return windowOf(webkit_download_get_web_view(download));
}

// The name a failed download is reported under: its file's, or the last part of its address.
std::string nameOf(WebKitDownload* download) {
    if (const char* destination = webkit_download_get_destination(download)) {
        const GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
        if (path) return std::filesystem::path(path.get()).filename().string();
    }
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const std::string_view address = uri ? uri : "";
    return std::string(address.substr(address.find_last_of('/') + 1));
}

void reportFailure(WebKitDownload* download, const std::string& reason) {
    downloadStateOf(download)->shared->list.failed(reportWindowOf(download), nameOf(download), reason);
}

// Back on the loop with the reserved file: the engine replaces it (it is this download's own) with
// the download when that ends.
void onDestinationChosen(GObject*, GAsyncResult* result, gpointer data) {
    const auto download = GObjectPtr<WebKitDownload>::adopt(static_cast<WebKitDownload*>(data));
    guardedCallbackOr(
        [&] {
            auto* choice = static_cast<DestinationChoice*>(g_task_get_task_data(G_TASK(result)));
            DownloadState* state = downloadStateOf(download.get());
            if (!choice->path) {
                reportFailure(download.get(), choice->path.error());
                webkit_download_cancel(download.get());
                return;
            }
            state->reserved = *choice->path;
            const GCharPtr uri(g_filename_to_uri(state->reserved.c_str(), nullptr, nullptr));
            // It may have ended while its name was chosen.
            if (state->ended || !uri) {
                giveUpReservation(*state);
                if (!state->ended) webkit_download_cancel(download.get());
                return;
            }
            webkit_download_set_allow_overwrite(download.get(), TRUE);
            webkit_download_set_destination(download.get(), uri.get());
        },
        // No destination could be set: cancelled rather than left to the engine's default.
        [&] { webkit_download_cancel(download.get()); });
}

// The file system is asked off the loop, and the engine waits for the destination (since 2.40, a
// handler may set it later).
void chooseDestinationFor(WebKitDownload* download, const std::string& suggested) {
    auto choice = std::make_unique<DestinationChoice>();
    choice->names = downloadStateOf(download)->shared->names;
    choice->suggested = suggested;
    // The download is given back to the loop's callback: the last reference to an engine object is
    // never dropped on a worker thread.
    const auto task = GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, onDestinationChosen, g_object_ref(download)));
    g_task_set_task_data(task.get(), choice.release(),
                         [](gpointer p) { std::unique_ptr<DestinationChoice>(static_cast<DestinationChoice*>(p)); });
    g_task_run_in_thread(task.get(), chooseOnWorker);
}

// "Save Link As" and its like: the user says where, starting in the download folder; a file they
// choose to replace is replaced.
void askWhereToSave(WebKitDownload* download, const std::string& suggested) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Save As", reportWindowOf(download), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                                "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) gtk_file_chooser_set_current_folder(files, folder);
    else gtk_file_chooser_set_current_folder(files, (std::filesystem::path(g_get_home_dir()) / "Downloads").c_str());
    // Only the last part of the name the page or server suggests.
    const std::string name = std::filesystem::path(suggested).filename().string();
    gtk_file_chooser_set_current_name(files, name.empty() ? "download" : name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                              guardedCallback([&] {
                                  auto* answered = static_cast<WebKitDownload*>(data);
                                  const GCharPtr uri(response == GTK_RESPONSE_ACCEPT
                                                         ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))
                                                         : nullptr);
                                  if (uri && !downloadStateOf(answered)->ended) {
                                      webkit_download_set_allow_overwrite(answered, TRUE);
                                      webkit_download_set_destination(answered, uri.get());
                                  } else if (!downloadStateOf(answered)->ended) {
                                      webkit_download_cancel(answered);
                                  }
                              });
                              g_object_unref(dialog);
                          }),
                          g_object_ref(download), [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Before the name: whether the page may download this at all (webview_shell/download_gate.hpp).
gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    return guardedCallbackOr(
        [&]() -> gboolean {
            const std::string name = suggested ? suggested : "";
            if (g_object_get_data(G_OBJECT(download), kSaveAsKey)) {
                askWhereToSave(download, name);
                return TRUE;
            }
            admitDownload(webkit_download_get_web_view(download),
                          [download = GObjectPtr<WebKitDownload>::retain(download), name](bool admitted) {
                if (admitted) chooseDestinationFor(download.get(), name);
                else webkit_download_cancel(download.get());
            });
            return TRUE;
        },
        [&]() -> gboolean {
            webkit_download_cancel(download);
            return TRUE;
        });
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    guardedCallback([&] {
        downloadStateOf(download)->ended = true;
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
        reportFailure(download, error->message);
    });
}

// After a failure too: the names are free again (a failed download's files are gone).
void onDownloadFinished(WebKitDownload* download, gpointer) {
    guardedCallback([&] {
        DownloadState* state = downloadStateOf(download);
        if (!state->reserved.empty()) state->shared->names->release(std::exchange(state->reserved, {}));
        if (state->ended) return;  // the failure handler has said how it ended
        const char* destination = webkit_download_get_destination(download);
        const GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
        if (path) state->shared->list.finished(reportWindowOf(download), path.get());
        else reportFailure(download, "it was saved to no file");
    });
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    guardedCallback([&] {
        auto state = std::make_unique<DownloadState>();
        state->shared = static_cast<ContextDownloads*>(data);
        DownloadState* raw = &keepOn(download, kStateKey, std::move(state));
        WebKitWebView* view = webkit_download_get_web_view(download);
        ViewDownloads* downloads = viewDownloadsOf(view);
        GtkWindow* near = downloads && downloads->started ? downloads->started(view) : windowOf(view);
        if (near) raw->near.emplace(near);
        g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
        g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
        // Whoever started it (the page, the context menu, the engine): a file of this computer is
        // never copied into the download folder. Nothing is written before a destination is set.
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        if (!mayDownload(uri ? uri : "")) {
            raw->ended = true;
            reportFailure(download, std::string(kNotDownloadable));
            webkit_download_cancel(download);
        }
    });
}

}  // namespace

void watchDownloads(WebKitWebView* view, GtkWindow* (*started)(WebKitWebView* view)) {
    keepOn(view, kViewKey, std::make_unique<ViewDownloads>()).started = started;
    g_signal_connect(view, "button-press-event", G_CALLBACK(onUserInput), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onUserInput), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

void installDownloadHandling(WebKitWebContext* context, Platform& platform) {
    // Owned by the context: every download of it shares the names held and the list.
    auto shared = std::make_unique<ContextDownloads>(platform);
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), shared.get());
    keepOn(context, "wvs-downloads", std::move(shared));
}

void saveAs(WebKitWebView* view, const std::string& address) {
    if (!mayDownload(address)) return;
    WebKitDownload* download = webkit_web_view_download_uri(view, address.c_str());
    // Its destination is asked for once the response is in, long after this.
    g_object_set_data(G_OBJECT(download), kSaveAsKey, GINT_TO_POINTER(1));
    g_object_unref(download);
}

}  // namespace wvs::gtk
