#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_ptr.hpp"
#include "webview_shell/file_drag.hpp"
#include "win32.hpp"

#include <ole2.h>

namespace wvs::win32 {

// The paths of the files a drag carries (its CF_HDROP data), in UTF-8; none when it carries no files.
std::vector<std::string> draggedFiles(IDataObject* data);

// The shell's own drop target for a window: it takes files dragged onto the window from outside
// (as a copy) and tells the page through `tell`, positions in the window's client coordinates in
// physical pixels. What a drag means is FileDrag's decision; this only translates OLE.
class FileDropTarget final : public IDropTarget {
public:
    FileDropTarget(HWND window, std::function<void(PageEvent)> tell);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

private:
    ~FileDropTarget() = default;
    DragPosition clientPosition(POINTL screen) const;
    // Sets the effect OLE shows and tells the page what the answer says.
    void answer(FileDrag::Answer answer, DWORD* effect);

    HWND window_;
    std::function<void(PageEvent)> tell_;
    FileDrag drag_;
    LONG references_ = 1;
};

// A window's drop target, registered with OLE for as long as this lives (OLE being initialised on
// this thread for as long). Destroy it while the window still exists.
class FileDropRegistration {
public:
    static std::expected<std::unique_ptr<FileDropRegistration>, std::string> make(HWND window,
                                                                                  std::function<void(PageEvent)> tell);
    ~FileDropRegistration();
    FileDropRegistration(const FileDropRegistration&) = delete;
    FileDropRegistration& operator=(const FileDropRegistration&) = delete;

private:
    FileDropRegistration(HWND window, ComPtr<FileDropTarget> target) : window_(window), target_(std::move(target)) {}
    HWND window_;
    ComPtr<FileDropTarget> target_;
};

}  // namespace wvs::win32
