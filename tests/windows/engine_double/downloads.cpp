// Downloads and the context menu, as the IDL describes them: ICoreWebView2_4's DownloadStarting "is
// raised when a download has begun", and if the host cancels it "the download is not saved, no
// dialog is shown"; otherwise "the download is saved to the default path after the event
// completes, and default download dialog is shown if the host did not choose to hide it" (its
// Handled). ICoreWebView2_11's ContextMenuRequested hands the host the menu the engine would show,
// which it may change; the engine's "Save link as" and its like then ask where in a file chooser of
// the engine's own (WebView2Feedback#1836: "They are offered the file save dialog") and raise
// DownloadStarting like any download.
#include "double.hpp"

namespace wv2double {
namespace {

// The state starts at in progress and moves once, to completed or interrupted; both moves check
// inProgress() first, so whichever comes first wins. A Cancel after completion therefore changes
// nothing and the file stays, and a completion that comes due after a Cancel does nothing either.
class DownloadOperation final : public Object<unimplemented::ICoreWebView2DownloadOperation> {
public:
    DownloadOperation(std::wstring uri, std::wstring path)
        : Object({{&IID_ICoreWebView2DownloadOperation, "ICoreWebView2DownloadOperation"}}),
          uri_(std::move(uri)),
          path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return coString(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return coString(path_, value); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override { return give(state_, value); }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
        return give(reason_, value);
    }
    // The real interface reports -1 when the size is unknown, so a host gets no total to compute a
    // percentage from.
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override { return give(-1, value); }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler, EventRegistrationToken* token) override {
        return stateChanged_.add("add_StateChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        return stateChanged_.remove("remove_StateChanged", token);
    }
    // Succeeds even when the download has already ended; interrupt() then returns without logging,
    // deleting or raising anything.
    HRESULT STDMETHODCALLTYPE Cancel() override {
        logCall("DownloadOperation.Cancel", Json{{"uri", narrow(uri_.c_str())}});
        interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
        return S_OK;
    }

    // Call this before written(): interrupt() deletes whatever path_ names at that moment, so
    // path_ must already be the file that was really created.
    void setPath(std::wstring path) { path_ = std::move(path); }
    void written() { written_ = true; }
    const std::wstring& path() const { return path_; }
    bool inProgress() const { return state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS; }
    // Shared by the host's Cancel and by a cancelled DownloadStarting. Only the first call on a
    // running download has an effect.
    void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
        if (!inProgress()) return;
        // State and reason are set before the event is raised, so a handler that reads them sees
        // the final values, and one that calls Cancel from inside the event returns at once
        // instead of recursing.
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        reason_ = reason;
        // What was written so far goes with it.
        if (written_) DeleteFileW(path_.c_str());
        writeLog(Json{{"event", "DownloadInterrupted"}, {"uri", narrow(uri_.c_str())}, {"reason", static_cast<int>(reason)}});
        stateChanged_.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }
    // Called at once or from a timer, depending on the step's "running". An earlier interrupt
    // leaves nothing to do here, so a cancelled download never reports completion as well.
    void complete() {
        if (!inProgress()) return;
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        writeLog(Json{{"event", "DownloadCompleted"}, {"uri", narrow(uri_.c_str())}, {"path", narrow(path_.c_str())}});
        // The event carries no arguments of its own; the handler gets the operation as sender and
        // asks it for its state.
        stateChanged_.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }

private:
    std::wstring uri_, path_;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    // Set only once the file has been created, so that an interrupt before that point does not
    // delete a file that merely happens to have the same path.
    bool written_ = false;
    EventList<ICoreWebView2StateChangedEventHandler> stateChanged_;
};

// Carries the host's decisions from the event to startDownload: handlers set cancel, handled and
// the path through the COM methods, and the callback given to whenSettled reads them afterwards.
// Until then the operation itself keeps the default path.
class DownloadStartingArgs final : public Object<unimplemented::ICoreWebView2DownloadStartingEventArgs>, public Deferrable {
public:
    // Members are initialised in the order they are declared, so operation_ must stay declared
    // before path_. The parameter has been moved from by then, which is why the path is read
    // through operation_.
    explicit DownloadStartingArgs(Com<DownloadOperation> operation)
        : Object({{&IID_ICoreWebView2DownloadStartingEventArgs, "ICoreWebView2DownloadStartingEventArgs"}}),
          operation_(std::move(operation)),
          path_(operation_->path()) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
        if (!value) return E_POINTER;
        *value = operation_.get();
        // COM rule: an interface pointer handed out carries its own reference, which the caller
        // releases. The same goes for the other getters here that return objects.
        operation_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return coString(path_, value); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        logCall("put_ResultFilePath", Json{{"path", narrow(value)}});
        // A null path is kept as an empty string, because assigning a null pointer to a
        // std::wstring is undefined. The operation does not see the new path until the event has
        // settled.
        path_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    const std::wstring& path() const { return path_; }
    bool cancel = false, handled = false;

private:
    Com<DownloadOperation> operation_;
    std::wstring path_;
};

// One plain command of the menu. Its name serves as the label too, and is what the menu is
// searched by when the user's pick is looked up.
class ContextMenuItem final : public Object<unimplemented::ICoreWebView2ContextMenuItem> {
public:
    ContextMenuItem(std::string name, INT32 id)
        : Object({{&IID_ICoreWebView2ContextMenuItem, "ICoreWebView2ContextMenuItem"}}), name_(std::move(name)), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return coString(widen(name_), value); }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return coString(widen(name_), value); }
    HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override { return give(id_, value); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
        return give(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, value);
    }
    HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;  // "If the kind is not submenu, will return null."
        return S_OK;
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    INT32 id_;
};

// The collection the host edits. The arguments hand out this very object and not a copy, so a
// removal by the host shows in names() when the menu is settled.
class ContextMenuItems final : public Object<unimplemented::ICoreWebView2ContextMenuItemCollection> {
public:
    explicit ContextMenuItems(std::vector<Com<ContextMenuItem>> items)
        : Object({{&IID_ICoreWebView2ContextMenuItemCollection, "ICoreWebView2ContextMenuItemCollection"}}),
          items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override { return give(items_.size(), value); }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override {
        if (!value) return E_POINTER;
        if (index >= items_.size()) return E_INVALIDARG;
        *value = items_[index].get();
        (*value)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        if (index >= items_.size()) return E_INVALIDARG;
        logCall("ContextMenuItems.RemoveValueAtIndex", Json{{"name", items_[index]->name()}});
        // Later items move down by one: in a three-item menu, removing index 0 leaves the old
        // index 1 at 0. A host that removes while walking the list must go backwards or not
        // advance after a removal.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    // The names still in the menu, in order; used both for the report and for deciding whether the
    // wanted item can be picked.
    Json names() const {
        Json out = Json::array();
        for (const auto& item : items_) out.push_back(item->name());
        return out;
    }

private:
    std::vector<Com<ContextMenuItem>> items_;
};

// What was clicked. There is one address, and image_ decides whether it is given out as the source
// of an image or as the address of a link; the other one is reported as absent.
class ContextMenuTarget final : public Object<unimplemented::ICoreWebView2ContextMenuTarget> {
public:
    ContextMenuTarget(bool image, std::wstring address, std::wstring page)
        : Object({{&IID_ICoreWebView2ContextMenuTarget, "ICoreWebView2ContextMenuTarget"}}),
          image_(image),
          address_(std::move(address)),
          page_(std::move(page)) {}
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override {
        return give(image_ ? COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE : COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE, value);
    }
    HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return flag(false, value); }
    HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override { return flag(true, value); }
    HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override { return coString(page_, value); }
    HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override { return coString(page_, value); }
    HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return flag(!image_, value); }
    HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override {
        // An image here has no link, so the call succeeds with a null string, in step with
        // get_HasLinkUri saying false. get_SourceUri mirrors this for links.
        if (image_) return value ? (*value = nullptr, S_OK) : E_POINTER;
        return coString(address_, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override { return flag(false, value); }
    HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override { return flag(image_, value); }
    HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override {
        if (!image_) return value ? (*value = nullptr, S_OK) : E_POINTER;
        return coString(address_, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override { return flag(false, value); }

private:
    bool image_;
    std::wstring address_, page_;
};

// Holds the menu and its target for the handlers, and records whether the host took the menu over.
// The settled callback in WebView::download reads handled and items() from here.
class ContextMenuArgs final : public Object<unimplemented::ICoreWebView2ContextMenuRequestedEventArgs>, public Deferrable {
public:
    ContextMenuArgs(Com<ContextMenuItems> items, Com<ContextMenuTarget> target)
        : Object({{&IID_ICoreWebView2ContextMenuRequestedEventArgs, "ICoreWebView2ContextMenuRequestedEventArgs"}}),
          items_(std::move(items)),
          target_(std::move(target)) {}
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
        if (!value) return E_POINTER;
        *value = items_.get();
        items_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
        if (!value) return E_POINTER;
        *value = target_.get();
        target_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override { return give(POINT{40, 40}, value); }
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override {
        selected = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override { return give(selected, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled, value); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    ContextMenuItems& items() { return *items_.get(); }
    INT32 selected = -1;
    bool handled = false;

private:
    Com<ContextMenuItems> items_;
    Com<ContextMenuTarget> target_;
};

// The last part of an address's path, as a download's file is named by default.
std::wstring nameFrom(const std::wstring& uri) {
    // Query and fragment go first, since they may contain slashes: "/files/report.pdf?from=/a/b"
    // becomes "/files/report.pdf" and then "report.pdf". With neither present, find_first_of gives
    // npos and the whole address is kept.
    std::wstring path = uri.substr(0, uri.find_first_of(L"?#"));
    // If there is no separator, npos + 1 wraps to 0 and the whole string is the name. The colon
    // counts as a separator, so a scheme never ends up in the file name.
    std::wstring name = path.substr(path.find_last_of(L"/\\:") + 1);
    // An address that ends in a slash leaves nothing after it, so a fixed name stands in.
    return name.empty() ? L"download" : name;
}

}  // namespace

// Runs a step's download, either directly or by way of the context menu. The direct route is taken
// unless "via" is "contextMenu"; the menu route may end without any download, when the host
// handles the menu or the item is gone.
void WebView::download(const Json& step, std::function<void(Json)> done) {
    const std::wstring uri = widen(step["download"].get<std::string>());
    if (step.value("via", "link") != "contextMenu") {
        startDownload(uri, step, std::move(done));
        return;
    }
    // The user opens the context menu on a link (or an image) and picks one of its items.
    const bool image = step.value("target", "link") == "image";
    const std::vector<std::string> names =
        image ? std::vector<std::string>{"openImageInNewWindow", "saveImageAs", "copyImage", "copyImageLocation"}
              : std::vector<std::string>{"openLinkInNewWindow", "saveLinkAs", "copyLinkLocation"};
    std::vector<Com<ContextMenuItem>> items;
    // Ids run upwards from 100 in menu order: saveLinkAs gets 101 in the link menu, and
    // saveImageAs gets 101 in the image menu.
    INT32 id = 100;
    for (const auto& name : names) items.push_back(make<ContextMenuItem>(name, id++));
    auto menu = make<ContextMenuItems>(std::move(items));
    auto args = make<ContextMenuArgs>(menu, make<ContextMenuTarget>(image, uri, source_));
    // Handlers run before whenSettled is called below, so their edits and any deferral they take
    // are already recorded in args.
    contextMenu_.raise(static_cast<ICoreWebView2*>(this), args.get());
    // The callback may run after this function has returned, so it holds a reference to the view
    // and copies of the step and address.
    Com<WebView> self = Com<WebView>::retain(this);
    const std::string wanted = step.value("select", image ? "saveImageAs" : "saveLinkAs");
    // Both callbacks below need the same completion, and done can be moved from only once, so they
    // share this wrapper.
    const auto finish = once(std::move(done));
    args->whenSettled("ContextMenuRequested", [self, args, uri, step, wanted, finish] {
        const Json shown = args->items().names();
        writeLog(Json{{"event", "ContextMenu"}, {"view", self->index_}, {"items", shown}, {"handled", args->handled}});
        // Without the host's own menu, the engine's shows what the host left in it; the user picks
        // the item by its name, when it is there.
        bool present = false;
        for (const auto& name : shown) present = present || name == wanted;
        // A handled menu means the engine shows none, and a removed item cannot be picked. Either
        // way the result still lists the menu's items, with a null selection.
        if (args->handled || !present) {
            finish(Json{{"menu", shown}, {"selected", nullptr}});
            return;
        }
        // Both save items lead to a download; the others just report that they were selected.
        if (wanted.starts_with("save")) {
            writeLog(Json{{"event", "SaveAsDialog"}, {"view", self->index_}, {"uri", narrow(uri.c_str())}});
            // The same step is passed on, so its "name" and "running" apply here too. The menu
            // fields are added to the download's own result, giving one report for both events.
            self->startDownload(uri, step, [finish, shown, wanted](Json fields) {
                fields["menu"] = shown;
                fields["selected"] = wanted;
                finish(std::move(fields));
            });
            return;
        }
        finish(Json{{"menu", shown}, {"selected", wanted}});
    }, [finish] { finish(Json{{"menu", "outstanding"}}); });
}

// Raises DownloadStarting, waits for the host's decision, then either interrupts the operation or
// writes a small file in place of the real content. Reached from a direct download and from a save
// item in the menu.
void WebView::startDownload(const std::wstring& uri, const Json& step, std::function<void(Json)> done) {
    ++downloads_;
    writeLog(Json{{"event", "DownloadStarting"}, {"view", index_}, {"uri", narrow(uri.c_str())}});
    // A name in the step takes precedence over the one derived from the address. It only forms the
    // default path, which the host may still replace.
    const std::wstring name = step.contains("name") ? widen(step["name"].get<std::string>()) : nameFrom(uri);
    auto operation = make<DownloadOperation>(uri, downloadFolder() + L"\\" + name);
    auto args = make<DownloadStartingArgs>(operation);
    downloadStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
    Com<WebView> self = Com<WebView>::retain(this);
    const auto finish = once(std::move(done));
    const unsigned running = step.value("running", 0u);
    args->whenSettled("DownloadStarting", [self, args, operation, uri, running, finish] {
        if (args->cancel) {
            // Not saved, and no dialog shown.
            operation->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
            writeLog(Json{{"event", "DownloadCancelled"}, {"view", self->index_}, {"uri", narrow(uri.c_str())}});
            finish(Json{{"download", {{"cancelled", true}, {"written", nullptr}}}});
            return;
        }
        // The host's choice reaches the operation here, before the file is created, so that a
        // later Cancel deletes the right file.
        operation->setPath(args->path());
        // Fails when the folder already exists, which is fine and ignored. It creates one level
        // only, so the parent folder must exist.
        CreateDirectoryW(downloadFolder().c_str(), nullptr);
        // CREATE_ALWAYS empties an existing file of that name, so repeated downloads overwrite
        // each other.
        if (HANDLE file = CreateFileW(args->path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            file != INVALID_HANDLE_VALUE) {
            const std::string contents = "downloaded from " + narrow(uri.c_str()) + "\n";
            DWORD written = 0;
            WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
            // Closed before the operation can complete or be interrupted: the handle was opened
            // without sharing, so while it stayed open a host could not read the file and
            // DeleteFileW would fail.
            CloseHandle(file);
            operation->written();
        }
        const std::string path = narrow(args->path().c_str());
        writeLog(Json{{"event", "DownloadWritten"}, {"view", self->index_}, {"uri", narrow(uri.c_str())}, {"path", path},
                      {"dialog", !args->handled}});
        // With "running" at 0 the download completes before the result is reported. Otherwise the
        // result goes out first and the operation stays in progress until the timer fires, which
        // leaves the host time to Cancel. The lambda holds a reference that keeps the operation
        // alive until then.
        if (running == 0) operation->complete();
        else after(realMilliseconds(running), [operation] { operation->complete(); });
        finish(Json{{"download", {{"cancelled", false}, {"written", path}, {"dialog", !args->handled}}}});
    }, [finish] { finish(Json{{"download", "outstanding"}}); });
}

}  // namespace wv2double
