// The "drag" step: files (or only text) dragged from outside onto the program's window, through
// OLE's own drag loop, as a file manager would. The double plays the user: it moves the pointer
// along the step's path, then drops or cancels.
#include <shlobj.h>

#include <optional>

#include "double.hpp"
#include "../file_list_medium.hpp"

namespace wv2double {
namespace {

// The drag's data: CF_HDROP with the files, or nothing a drop target of files can use.
class DragData final : public Object<IDataObject> {
public:
    explicit DragData(std::optional<std::vector<std::wstring>> files)
        : Object({{&IID_IDataObject, "IDataObject"}}), files_(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_POINTER;
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        return wvs_test::fileListMedium(*files_, medium);
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_POINTER;
        return files_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::optional<std::vector<std::wstring>> files_;
};

// The user's hand: each time OLE asks whether to go on, the pointer is at the next point of the
// path (each held for a few of OLE's checks), and after the last one the button is let go (or
// Escape pressed).
class Hand final : public Object<IDropSource> {
public:
    Hand(std::vector<POINT> path, bool drop) : Object({{&IID_IDropSource, "IDropSource"}}), path_(std::move(path)), drop_(drop) {}

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
        constexpr std::size_t kChecksPerPoint = 3;
        const std::size_t at = checks_++ / kChecksPerPoint;
        if (at >= path_.size()) return drop_ ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
        SetCursorPos(path_[at].x, path_[at].y);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    std::vector<POINT> path_;
    bool drop_;
    std::size_t checks_ = 0;
};

std::optional<std::vector<std::wstring>> filesOf(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) return std::nullopt;
    std::vector<std::wstring> files;
    auto drop = static_cast<HDROP>(medium.hGlobal);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        files.push_back(std::move(path));
    }
    ReleaseStgMedium(&medium);
    return files;
}

// The drop target of the runtime's child window over the client area. With external drops off it
// refuses every drag from outside. With them on, the page gets the drag: a drag of files goes to
// the program's document script when that script takes file drags (the double posts what that
// script would: a message per step, the files with the drop), and a file dropped on a page that
// does not take it is opened in the page's place, as a browser does; anything else (text) is the
// page's, which the double lets land.
class RuntimeDropTarget final : public Object<IDropTarget> {
public:
    explicit RuntimeDropTarget(Controller* controller)
        : Object({{&IID_IDropTarget, "IDropTarget"}}), controller_(controller) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
        files_ = filesOf(data);
        return answer("enter", at, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override { return answer("over", at, effect); }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (taking() && files_) post("leave", last_);
        files_.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
        files_ = filesOf(data);
        const HRESULT result = answer("drop", at, effect);
        if (taking() && files_ && !files_->empty()) {
            WebView* view = controller_->webView();
            if (view->scriptTakesFileDrops()) post("drop", last_, *files_);
            else view->navigateForDrop(widen(fileAddress(files_->front())));
        }
        files_.reset();
        return result;
    }

private:
    bool taking() const { return controller_->allowsExternalDrop() && controller_->webView(); }

    HRESULT answer(const char* step, POINTL at, DWORD* effect) {
        POINT point{at.x, at.y};
        ScreenToClient(controller_->parent(), &point);
        last_ = point;
        if (!effect) return E_POINTER;
        if (!taking()) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        *effect &= DROPEFFECT_COPY;
        if (files_ && std::string(step) != "drop") post(step, point);
        return S_OK;
    }

    // What the program's drop script posts, when there is one.
    void post(const char* step, POINT at, std::vector<std::wstring> files = {}) {
        WebView* view = controller_->webView();
        if (!view || !view->scriptTakesFileDrops()) return;
        const Json message{{"drag", step}, {"x", at.x}, {"y", at.y}, {"key", view->bridgeKey()}};
        writeLog(Json{{"event", "PageDrag"}, {"view", view->index()}, {"drag", step}, {"files", files.size()}});
        view->postFromPage(message.dump(), std::move(files));
    }

    Controller* controller_;
    std::optional<std::vector<std::wstring>> files_;
    POINT last_{};
};

}  // namespace

Com<IDropTarget> makeRuntimeDropTarget(Controller* controller) {
    return Com<IDropTarget>::adopt(new RuntimeDropTarget(controller));
}

std::string fileAddress(const std::wstring& path) {
    std::string address = "file:///";
    for (char c : narrow(path.c_str())) address += c == '\\' ? '/' : c;
    return address;
}

Json dragOnto(HWND window, const Json& step) {
    const Json& drag = step["drag"];
    std::optional<std::vector<std::wstring>> files;
    if (drag.contains("files")) {
        files.emplace();
        for (const auto& file : drag["files"]) files->push_back(widen(file.get<std::string>()));
    }
    // The path in the window's client coordinates (physical pixels), as a test states it.
    std::vector<POINT> path;
    for (const auto& point : drag["path"]) {
        POINT screen{point[0].get<LONG>(), point[1].get<LONG>()};
        ClientToScreen(window, &screen);
        path.push_back(screen);
    }
    if (path.empty()) return Json{{"error", "a drag needs a path"}};
    // OLE on this thread for the drag loop; the program may already have it, and keeps it.
    const HRESULT ole = OleInitialize(nullptr);
    SetCursorPos(path.front().x, path.front().y);
    auto data = make<DragData>(std::move(files));
    auto hand = make<Hand>(path, drag.value("end", "drop") == "drop");
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = DoDragDrop(data.get(), hand.get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    if (SUCCEEDED(ole)) OleUninitialize();
    return Json{{"dragResult", hresultHex(result)}, {"effect", effect}};
}

}  // namespace wv2double
