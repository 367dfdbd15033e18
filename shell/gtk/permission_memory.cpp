/*
 * Loads one profile's permission answers into memory, hands the notification ones to the engine,
 * and saves the whole set after each new answer. The constructor runs load(), whose result decides
 * whether a writer exists; without one, answers stay in memory for the run. The same answers_
 * serves lookups, the engine's signal and the text to be written, so remember() updates it before
 * anything else.
 */
#include "permission_memory.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "posix/profile_file.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// A GList of security origins that frees itself.
class OriginList {
public:
    // An origin for which the engine gives null is left out, so the list can be shorter than
    // `origins`.
    explicit OriginList(const std::vector<std::string>& origins) {
        for (const std::string& origin : origins)
            if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str()))
                list_ = g_list_prepend(list_, made);
        // Prepending avoids walking the list for each origin but turns a, b into b, a; this
        // restores the order.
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
        const std::filesystem::path file = *folder / kPermissionAnswersFile;
        if (load(file)) {
            // The callback captures the path by value and nothing of this object. The file is
            // readable and writable by its owner alone.
            writer_ = std::make_unique<BackgroundWriter>("answers-writer", [file](const std::string& text) {
                if (auto written = posix::replaceFile(file, text, S_IRUSR | S_IWUSR); !written)
                    std::fprintf(stderr, "the permission answers could not be saved: %s\n", written.error().c_str());
            });
        }
    }
    // Connected after load(), so the handler finds the saved answers already in answers_.
    g_signal_connect(context_, "initialize-notification-permissions", G_CALLBACK(initializeNotifications), this);
}

// The context outlives this object, so a handler left connected would be called with a dangling
// pointer.
PermissionMemory::~PermissionMemory() { g_signal_handlers_disconnect_by_data(context_, this); }

// Runs while the engine state is made, before any window: a file of at most a megabyte, read once.
// Answers whether answers may be written to the file: not when that would lose answers in it.
bool PermissionMemory::load(const std::filesystem::path& file) {
    auto read = posix::readRegularFile(file, kPermissionAnswersMaxBytes);
    std::string problem;
    if (read) {
        // A successful read without text leaves answers_ empty, and nothing can be lost by
        // writing.
        if (!*read) return true;
        auto parsed = PermissionAnswers::parse(**read);
        if (parsed) {
            answers_ = std::move(*parsed);
            return true;
        }
        problem = parsed.error();
    } else if (read.error().kind == posix::FileReadError::Kind::NotRegular) {
        // It holds no answers (a FIFO, a device): the first answer puts a file in its place.
        std::fprintf(stderr, "the permission answers in %s are not read: %s\n", file.c_str(),
                     read.error().message.c_str());
        return true;
    } else if (read.error().kind == posix::FileReadError::Kind::TooLarge) {
        problem = read.error().message;
    } else {
        std::fprintf(stderr, "the permission answers in %s cannot be read (%s): answers are kept for this run only\n",
                     file.c_str(), read.error().message.c_str());
        return false;
    }
    // Reached with text that does not parse or a file over the limit. Each save replaces the whole
    // file, so the old one must be moved away before a writer may exist.
    auto aside = posix::moveAside(file, damagedPermissionAnswersFile);
    if (!aside) {
        std::fprintf(stderr,
                     "the permission answers in %s are damaged (%s) and cannot be moved aside (%s): answers are kept "
                     "for this run only\n",
                     file.c_str(), problem.c_str(), aside.error().c_str());
        return false;
    }
    std::fprintf(stderr,
                 "the permission answers in %s are damaged (%s): they were moved to %s, and sites will be asked again\n",
                 file.c_str(), problem.c_str(), aside->c_str());
    return true;
}

std::optional<bool> PermissionMemory::lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const {
    return answers_.lookUp(origin, kinds);
}

void PermissionMemory::remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted) {
    answers_.record(origin, kinds, granted);
    if (std::ranges::find(kinds, PermissionKind::Notifications) != kinds.end()) giveNotificationAnswers();
    // The full set is serialized here, on the caller's thread, so the writer never touches
    // answers_.
    if (writer_) writer_->write(answers_.serialize());
}

void PermissionMemory::initializeNotifications(WebKitWebContext*, gpointer self) {
    guardedCallback([&] { static_cast<const PermissionMemory*>(self)->giveNotificationAnswers(); });
}

// Passes both complete lists each time, not just the latest change. The lists are freed on return,
// after the engine call.
void PermissionMemory::giveNotificationAnswers() const {
    const OriginList allowed(answers_.origins(PermissionKind::Notifications, true));
    const OriginList denied(answers_.origins(PermissionKind::Notifications, false));
    webkit_web_context_initialize_notification_permissions(context_, allowed.get(), denied.get());
}

}  // namespace wvs::gtk
