#include "permission_memory.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// A GList of security origins that frees itself.
class OriginList {
public:
    explicit OriginList(const std::vector<std::string>& origins) {
        for (const std::string& origin : origins)
            if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str()))
                list_ = g_list_prepend(list_, made);
        list_ = g_list_reverse(list_);
    }
    ~OriginList() { g_list_free_full(list_, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref)); }
    OriginList(const OriginList&) = delete;
    OriginList& operator=(const OriginList&) = delete;
    GList* get() const { return list_; }

private:
    GList* list_ = nullptr;
};

}  // namespace

PermissionMemory::PermissionMemory(WebKitWebContext* context, std::optional<std::filesystem::path> folder)
    : context_(context) {
    if (folder) {
        const std::string path = (*folder / kPermissionAnswersFile).string();
        file_ = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
        // A few hundred bytes, read once while the engine state is made, before any window.
        char* contents = nullptr;
        gsize length = 0;
        if (g_file_load_contents(file_.get(), nullptr, &contents, &length, nullptr, nullptr)) {
            answers_ = PermissionAnswers::parse(std::string_view(contents, length));
            g_free(contents);
        }
    }
    g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(initializeNotifications), this);
}

PermissionMemory::~PermissionMemory() {
    g_signal_handlers_disconnect_by_data(context_, this);
    *self_ = nullptr;
    // The loop has ended: an answer not yet on disk is written now, so that none is lost.
    if (file_ && (writing_ || dirty_)) {
        const std::string text = answers_.serialize();
        g_file_replace_contents(file_.get(), text.data(), text.size(), nullptr, FALSE, G_FILE_CREATE_PRIVATE, nullptr,
                                nullptr, nullptr);
    }
}

std::optional<bool> PermissionMemory::lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const {
    return answers_.lookUp(origin, kinds);
}

void PermissionMemory::remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted) {
    answers_.record(origin, kinds, granted);
    if (std::ranges::find(kinds, PermissionKind::notifications) != kinds.end()) giveNotificationAnswers();
    write();
}

void PermissionMemory::initializeNotifications(WebKitWebContext*, gpointer self) {
    guardedCallback([&] { static_cast<const PermissionMemory*>(self)->giveNotificationAnswers(); });
}

void PermissionMemory::giveNotificationAnswers() const {
    const OriginList allowed(answers_.origins(PermissionKind::notifications, true));
    const OriginList denied(answers_.origins(PermissionKind::notifications, false));
    webkit_web_context_initialize_notification_permissions(context_, allowed.get(), denied.get());
}

// One write at a time; answers given meanwhile are written by the next one. The file is replaced
// whole (a new file renamed over the old), so a crash leaves the old answers or the new ones.
void PermissionMemory::write() {
    if (!file_) return;
    if (writing_) {
        dirty_ = true;
        return;
    }
    writing_ = true;
    dirty_ = false;
    auto text = std::make_unique<std::string>(answers_.serialize());
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer owned) { delete static_cast<std::string*>(owned); },
                                               text.get());
    text.release();
    g_file_replace_contents_bytes_async(file_.get(), bytes, nullptr, FALSE, G_FILE_CREATE_PRIVATE, nullptr, written,
                                        new std::weak_ptr<PermissionMemory*>(self_));
    g_bytes_unref(bytes);
}

void PermissionMemory::written(GObject* file, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<PermissionMemory*>> link(static_cast<std::weak_ptr<PermissionMemory*>*>(data));
    GError* raw = nullptr;
    const bool ok = g_file_replace_contents_finish(G_FILE(file), result, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    guardedCallback([&] {
        const auto self = link->lock();
        PermissionMemory* memory = self ? *self : nullptr;
        if (!memory) return;
        memory->writing_ = false;
        if (!ok) std::fprintf(stderr, "the permission answers could not be saved: %s\n", error ? error->message : "unknown error");
        if (memory->dirty_) memory->write();
    });
}

}  // namespace wvs::gtk
