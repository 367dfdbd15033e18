/*
 * Turns OLE's drag and drop calls for a window into page events. make() initialises OLE and
 * registers a FileDropTarget, on which OLE then calls DragEnter, DragOver and either DragLeave or
 * Drop. These share one FileDrag, which gets the paths and the position, and answer() passes its
 * decision on: the effect to OLE, the event to the callback. The registration must be destroyed on
 * the thread that made it, since OLE is initialised per thread.
 */
#include "file_drop_target.hpp"

#include <shellapi.h>

#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// A copy is the one thing the shell does with dropped files; a drag that does not allow it is none
// of the shell's.
bool allowsCopy(const DWORD* effect) { return effect && (*effect & DROPEFFECT_COPY); }

struct StorageMedium {
    STGMEDIUM medium{};
    // Also runs when GetData failed: a zeroed medium is TYMED_NULL, for which there is nothing to
    // free.
    ~StorageMedium() { ReleaseStgMedium(&medium); }
};

}  // namespace

std::vector<std::string> draggedFiles(IDataObject* data) {
    std::vector<std::string> paths;
    if (!data) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    StorageMedium held;
    if (FAILED(data->GetData(&format, &held.medium)) || held.medium.tymed != TYMED_HGLOBAL || !held.medium.hGlobal)
        return paths;
    // The global memory handle is itself the HDROP. The medium's release frees it, so DragFinish
    // must not be called as well.
    auto drop = static_cast<HDROP>(held.medium.hGlobal);
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        // The length leaves out the terminating null, which the call writes too. A path of 8
        // characters needs a buffer of 9; the call then returns 8, and the resize cuts the null
        // off again.
        std::wstring path(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (!path.empty()) paths.push_back(narrow(path));
    }
    return paths;
}

FileDropTarget::FileDropTarget(HWND window, std::function<void(PageEvent)> tell)
    : window_(window), tell_(std::move(tell)) {}

HRESULT FileDropTarget::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        // The pointer handed out carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FileDropTarget::AddRef() { return InterlockedIncrement(&references_); }

ULONG FileDropTarget::Release() {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;  // COM objects own themselves
    return left;
}

DragPosition FileDropTarget::clientPosition(POINTL screen) const {
    POINT point{screen.x, screen.y};
    // With the client area's corner at (100, 50) on the screen, a drag at (130, 90) is at (30, 40)
    // in the window.
    ScreenToClient(window_, &point);
    return {point.x, point.y};
}

void FileDropTarget::answer(FileDrag::Answer answer, DWORD* effect) {
    // On entry the effect holds what the drag's source allows, and this overwrites it, so the
    // callers test allowsCopy() before they come here.
    if (effect) *effect = answer.effect == FileDrag::Effect::Copy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (answer.event && tell_) tell_(std::move(*answer.event));
}

// Each method is entered from OLE's drag loop: no exception may leave it. One that would leaves the
// drag refused.
HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
    return guardedCallback(
        [&] {
            // A drag that allows no copy is entered with an empty list, without reading its data.
            answer(drag_.enter(allowsCopy(effect) ? draggedFiles(data) : std::vector<std::string>{}, clientPosition(at)),
                   effect);
            return S_OK;
        },
        E_UNEXPECTED);
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL at, DWORD* effect) {
    return guardedCallback(
        [&] {
            // Refused here without asking the FileDrag, which does not hear of this move.
            if (!allowsCopy(effect)) {
                if (effect) *effect = DROPEFFECT_NONE;
                return S_OK;
            }
            answer(drag_.over(clientPosition(at)), effect);
            return S_OK;
        },
        E_UNEXPECTED);
}

HRESULT FileDropTarget::DragLeave() {
    return guardedCallback(
        [&] {
            // OLE passes no effect to set when a drag leaves, so only the event is handled.
            if (auto event = drag_.leave(); event && tell_) tell_(std::move(*event));
            return S_OK;
        },
        E_UNEXPECTED);
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
    return guardedCallback(
        [&] {
            // The paths are read afresh from the data object that comes with the drop.
            answer(drag_.drop(allowsCopy(effect) ? draggedFiles(data) : std::vector<std::string>{}, clientPosition(at)),
                   effect);
            return S_OK;
        },
        E_UNEXPECTED);
}

std::expected<std::unique_ptr<FileDropRegistration>, std::string> FileDropRegistration::make(
    HWND window, std::function<void(PageEvent)> tell) {
    // Drag and drop needs OLE on this (the window's) thread; COM is already there in a
    // single-threaded apartment, so this only adds OLE's reference.
    if (const HRESULT ole = OleInitialize(nullptr); FAILED(ole))
        return std::unexpected("OLE cannot be initialised: " + hresultText(ole));
    // The target starts with a count of one, which adopt() takes over without adding another;
    // RegisterDragDrop adds OLE's own.
    auto target = ComPtr<FileDropTarget>::adopt(new FileDropTarget(window, std::move(tell)));
    if (const HRESULT registered = RegisterDragDrop(window, target.get()); FAILED(registered)) {
        // Each successful OleInitialize needs its match, and no registration exists yet whose
        // destructor would provide it.
        OleUninitialize();
        return std::unexpected("the window's drop target cannot be registered: " + hresultText(registered));
    }
    return std::unique_ptr<FileDropRegistration>(new FileDropRegistration(window, std::move(target)));
}

FileDropRegistration::~FileDropRegistration() {
    // Undoes make() in reverse: OLE gives up its reference to the target, then this object does,
    // and OLE itself is closed last.
    RevokeDragDrop(window_);
    target_.reset();
    OleUninitialize();
}

}  // namespace wvs::win32
