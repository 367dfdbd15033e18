// A page's permission requests and notifications, as the IDL describes them. PermissionRequested
// "runs when content in a WebView requests permission to access some privileged resources"; the
// request names "The origin of the web content that requests the permission" (its frame's), and
// "If a deferral is taken, the scripts are blocked until the deferral is completed". A state the
// host sets "is saved in the profile by default; it persists across sessions and becomes the new
// default behavior for future PermissionRequested events" unless it sets SavesInProfile to FALSE
// (ICoreWebView2PermissionRequestedEventArgs3): the double keeps such answers in a file in the
// profile folder and raises no event for them again. Left at DEFAULT, "the default browser
// behavior is used, which normally prompt users" (the runtime's own prompt, whose answer is not
// modelled: the request is denied); for notifications "no browser permission prompt will be shown".
// ICoreWebView2_24's NotificationReceived: "If Handled is set to TRUE then WebView will not display
// the notification with the default UI, and the host will be responsible for ... letting the web
// content know that the notification has been displayed, clicked, or closed"; ReportClicked and
// ReportClosed fail with ERROR_INVALID_STATE before ReportShown or unhandled.
#include <fstream>
#include <sstream>

#include "double.hpp"

namespace wv2double {
namespace {

const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND>& kindNames() {
    static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> names{
        {"unknownPermission", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION},
        {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
        {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
        {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
        {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
        {"otherSensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
        {"clipboardRead", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
        {"multipleAutomaticDownloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
        {"fileReadWrite", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
        {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
        {"localFonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
        {"midiSystemExclusiveMessages", COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
        {"windowManagement", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT},
    };
    return names;
}

std::string stateName(COREWEBVIEW2_PERMISSION_STATE state) {
    switch (state) {
        case COREWEBVIEW2_PERMISSION_STATE_ALLOW: return "allow";
        case COREWEBVIEW2_PERMISSION_STATE_DENY: return "deny";
        default: return "default";
    }
}

class PermissionArgs final : public Object<unimplemented::ICoreWebView2PermissionRequestedEventArgs3>, public Deferrable {
public:
    PermissionArgs(std::wstring origin, COREWEBVIEW2_PERMISSION_KIND kind, bool userInitiated)
        : Object({{&IID_ICoreWebView2PermissionRequestedEventArgs, "ICoreWebView2PermissionRequestedEventArgs"},
                  {&IID_ICoreWebView2PermissionRequestedEventArgs2, "ICoreWebView2PermissionRequestedEventArgs2"},
                  {&IID_ICoreWebView2PermissionRequestedEventArgs3, "ICoreWebView2PermissionRequestedEventArgs3"}}),
          origin_(std::move(origin)),
          kind_(kind),
          userInitiated_(userInitiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return coString(origin_, value); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override { return give(kind_, value); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(userInitiated_, value); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override { return give(state, value); }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled_, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override { return flag(savesInProfile, value); }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
        logCall("put_SavesInProfile", Json{{"value", value != FALSE}});
        savesInProfile = value != FALSE;
        return S_OK;
    }
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    bool savesInProfile = true;

private:
    std::wstring origin_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    bool userInitiated_;
    bool handled_ = false;
};

// The profile's saved answers ("saved across sessions"): a file of the double's own in the
// profile folder, {"origin kind": "allow" | "deny"}.
std::wstring savedFile(const std::string& folder) { return widen(folder) + L"\\double-saved-permissions.json"; }

Json savedAnswers(const std::string& folder) {
    std::ifstream file(std::filesystem::path(savedFile(folder)), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    Json saved = Json::parse(text.str(), nullptr, false);
    return saved.is_object() ? saved : Json::object();
}

void saveAnswer(const std::string& folder, const std::string& key, const std::string& state) {
    Json saved = savedAnswers(folder);
    saved[key] = state;
    std::ofstream(std::filesystem::path(savedFile(folder)), std::ios::binary | std::ios::trunc) << saved.dump();
}

class Notification final : public Object<unimplemented::ICoreWebView2Notification> {
public:
    Notification(int index, std::wstring title, std::wstring body, std::wstring tag)
        : Object({{&IID_ICoreWebView2Notification, "ICoreWebView2Notification"}}),
          index_(index),
          title_(std::move(title)),
          body_(std::move(body)),
          tag_(std::move(tag)) {}
    HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return coString(title_, value); }
    HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return coString(body_, value); }
    HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* value) override { return coString(tag_, value); }
    HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* value) override { return coString(L"", value); }
    HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return closeRequested_.add("add_CloseRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
        return closeRequested_.remove("remove_CloseRequested", token);
    }
    HRESULT STDMETHODCALLTYPE ReportShown() override { return report("ReportShown", handled, &shown_); }
    HRESULT STDMETHODCALLTYPE ReportClicked() override { return report("ReportClicked", handled && shown_, nullptr); }
    HRESULT STDMETHODCALLTYPE ReportClosed() override { return report("ReportClosed", handled && shown_, &closed_); }

    // The page's notification.close().
    void closeFromPage() {
        writeLog(Json{{"event", "NotificationCloseRequested"}, {"notification", index_}});
        closeRequested_.raise(static_cast<ICoreWebView2Notification*>(this), static_cast<IUnknown*>(nullptr));
    }
    bool handled = false;

private:
    HRESULT report(const char* what, bool allowed, bool* mark) {
        const HRESULT result = allowed ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        logCall((std::string("Notification.") + what).c_str(), Json{{"notification", index_}, {"result", hresultHex(result)}});
        if (SUCCEEDED(result) && mark) *mark = true;
        return result;
    }
    int index_;
    std::wstring title_, body_, tag_;
    bool shown_ = false, closed_ = false;
    EventList<ICoreWebView2NotificationCloseRequestedEventHandler> closeRequested_;
};

class NotificationArgs final : public Object<unimplemented::ICoreWebView2NotificationReceivedEventArgs>, public Deferrable {
public:
    NotificationArgs(std::wstring origin, Com<Notification> notification)
        : Object({{&IID_ICoreWebView2NotificationReceivedEventArgs, "ICoreWebView2NotificationReceivedEventArgs"}}),
          origin_(std::move(origin)),
          notification_(std::move(notification)) {}
    HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override { return coString(origin_, value); }
    HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
        if (!value) return E_POINTER;
        *value = notification_.get();
        notification_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        // "you cannot un-handle this event once you have set Handled to be TRUE"
        if (value) notification_->handled = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(notification_->handled, value); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }

private:
    std::wstring origin_;
    Com<Notification> notification_;
};

std::vector<Com<Notification>>& notifications() {
    static std::vector<Com<Notification>> all;
    return all;
}

}  // namespace

void WebView::requestPermission(const std::string& kindName, const std::string& origin, bool userInitiated,
                                std::function<void(Json)> done) {
    const auto kind = named(kindNames(), kindName, COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION);
    const std::string folder = controller_->environment()->userDataFolder();
    const std::string key = origin + " " + kindName;
    // Answered for good by an earlier request: the engine raises nothing for it.
    const Json saved = savedAnswers(folder);
    if (saved.contains(key)) {
        writeLog(Json{{"event", "PermissionFromProfile"}, {"view", index_}, {"kind", kindName}, {"origin", origin},
                      {"state", saved[key]}});
        done(Json{{"state", saved[key]}, {"raised", false}, {"prompt", false}});
        return;
    }
    auto args = make<PermissionArgs>(widen(origin), kind, userInitiated);
    writeLog(Json{{"event", "PermissionRequested"}, {"view", index_}, {"kind", kindName}, {"origin", origin}});
    const int questionsBefore = engine().questionsShown;
    permissionRequested_.raise(static_cast<ICoreWebView2*>(this), args.get());
    const auto finish = once(std::move(done));
    args->whenSettled("PermissionRequested", [self = Com<WebView>::retain(this), args, kindName, origin, folder, key,
                                              questionsBefore, finish] {
        const bool prompted = engine().questionsShown > questionsBefore;
        std::string state = stateName(args->state);
        if (args->state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
            // The engine's own prompt (none for notifications); its answer is not modelled.
            if (kindName != "notifications") writeLog(Json{{"event", "RuntimePrompt"}, {"view", self->index_}, {"kind", kindName}});
        } else if (args->savesInProfile) {
            saveAnswer(folder, key, state);
        }
        writeLog(Json{{"event", "PermissionSettled"}, {"view", self->index_}, {"kind", kindName}, {"origin", origin},
                      {"state", state}, {"savesInProfile", args->savesInProfile}, {"prompt", prompted}});
        finish(Json{{"state", state}, {"raised", true}, {"savesInProfile", args->savesInProfile}, {"prompt", prompted}});
    }, [finish] { finish(Json{{"state", "outstanding"}}); });
}

void WebView::permission(const Json& step, std::function<void(Json)> done) {
    const std::string origin = step.contains("frame") ? step["frame"].get<std::string>() : originOf(narrow(source_.c_str()));
    requestPermission(step["permission"].get<std::string>(), origin, step.value("userInitiated", false), std::move(done));
}

void WebView::notify(const Json& step, std::function<void(Json)> done) {
    const Json& shown = step["notify"];
    const int index = static_cast<int>(notifications().size());
    auto notification = make<Notification>(index, widen(shown.value("title", "")), widen(shown.value("body", "")),
                                           widen(shown.value("tag", "")));
    notifications().push_back(notification);
    auto args = make<NotificationArgs>(widen(originOf(narrow(source_.c_str()))), notification);
    writeLog(Json{{"event", "NotificationReceived"}, {"view", index_}, {"notification", index}});
    notificationReceived_.raise(static_cast<ICoreWebView2*>(this), args.get());
    const auto finish = once(std::move(done));
    args->whenSettled("NotificationReceived", [self = Com<WebView>::retain(this), notification, index, finish] {
        // Not handled: the engine's own notification shows, whatever the page put in it.
        if (!notification->handled)
            writeLog(Json{{"event", "RuntimeNotification"}, {"view", self->index_}, {"notification", index}});
        finish(Json{{"notification", index}, {"handled", notification->handled}});
    }, [finish, index] { finish(Json{{"notification", index}, {"handled", "outstanding"}}); });
}

void closeNotificationFromPage(int index) {
    if (index >= 0 && index < static_cast<int>(notifications().size())) notifications()[index]->closeFromPage();
}

HRESULT WebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
    return permissionRequested_.add("add_PermissionRequested", handler, token);
}
HRESULT WebView::remove_PermissionRequested(EventRegistrationToken token) {
    return permissionRequested_.remove("remove_PermissionRequested", token);
}
HRESULT WebView::add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler, EventRegistrationToken* token) {
    return notificationReceived_.add("add_NotificationReceived", handler, token);
}
HRESULT WebView::remove_NotificationReceived(EventRegistrationToken token) {
    return notificationReceived_.remove("remove_NotificationReceived", token);
}

}  // namespace wv2double
