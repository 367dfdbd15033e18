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

}  // namespace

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
