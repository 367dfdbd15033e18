// The shell's drop target, called as OLE's drag loop calls it, with data objects built here.
#include "win32/win32.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "win32/com_ptr.hpp"
#include "win32/file_drop_target.hpp"
#include "../file_list_medium.hpp"

namespace {

using nlohmann::json;
using wvs::win32::ComPtr;

// A drag's data: files as CF_HDROP (what a file manager offers), or only text.
class DragData final : public IDataObject {
public:
    // An absent list and an empty one are different offers: nullopt makes QueryGetData refuse
    // CF_HDROP, while an empty vector still answers for it and so reaches the target as a file
    // list without names.
    explicit DragData(std::optional<std::vector<std::wstring>> files) : files_(std::move(files)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // COM wants the out pointer cleared on failure, so it is set to null before the interface
        // is checked; a caller that ignores E_NOINTERFACE then holds null and not a stale address.
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
        *object = static_cast<IDataObject*>(this);
        // The pointer handed out is a counted reference of the caller's own, to be given back with
        // Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because the members are gone after delete this. It is a plain
        // number, not an atomic one, so an object has to stay on one thread.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_POINTER;
        // QueryGetData answers S_OK only when files_ holds a list, which is what makes the
        // dereference below valid.
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        return wvs_test::fileListMedium(*files_, medium);
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_POINTER;
        // tymed is a set of bits: a request for TYMED_HGLOBAL | TYMED_ISTREAM is met, one for
        // TYMED_ISTREAM alone is not.
        const bool files = files_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL);
        return files ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        // COM's contract has ptd set to null even when the call is not implemented.
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so that Release is the one way to end an object; one on the stack would not
    // compile.
    ~DragData() = default;
    std::optional<std::vector<std::wstring>> files_;
    // Starts at one, the creator's reference, which dragData passes to the ComPtr without counting
    // it again.
    ULONG references_ = 1;
};

ComPtr<IDataObject> dragData(std::optional<std::vector<std::wstring>> files) {
    return ComPtr<IDataObject>::adopt(new DragData(std::move(files)));
}

// A borderless window at a known place on the screen, so that its client area starts there.
class DropWindow : public testing::Test {
protected:
    static constexpr int kLeft = 120, kTop = 70;

    void SetUp() override {
        // STATIC is a system class, so nothing has to be registered first. Without WS_VISIBLE the
        // window stays hidden; the target is called directly and needs no real mouse over it.
        window_ = CreateWindowExW(0, L"STATIC", L"drop here", WS_POPUP, kLeft, kTop, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        target_ = ComPtr<wvs::win32::FileDropTarget>::adopt(
            new wvs::win32::FileDropTarget(window_, [this](wvs::PageEvent event) {
                // Thrown before the event is recorded, so told_ stays as it was when sending
                // fails.
                if (throwing_) throw std::runtime_error("the page's event could not be sent");
                told_.push_back(json{{"name", event.name}, {"payload", event.payload}});
            }));
    }
    // Runs even when SetUp's assertion failed, hence the check of window_. The target goes first,
    // because it was made with the window's handle and its callback refers to this fixture.
    void TearDown() override {
        target_.reset();
        if (window_) DestroyWindow(window_);
    }

    // Turns client coordinates into the screen coordinates OLE passes: screen(30, 40) is (150,
    // 110), which the target has to bring back to (30, 40).
    static POINTL screen(int x, int y) { return POINTL{kLeft + x, kTop + y}; }

    HWND window_ = nullptr;
    ComPtr<wvs::win32::FileDropTarget> target_;
    std::vector<json> told_;
    bool throwing_ = false;
};

// What the page hears of a drag of files from a file manager: paths in UTF-8, positions in the
// window's client coordinates, and the copy effect shown throughout.
TEST_F(DropWindow, FilesDraggedOnTheWindowAreToldToThePage) {
    auto data = dragData(std::vector<std::wstring>{L"C:\\Users\\Zo\u00eb\\a b.txt", L"D:\\\u65e5\u672c.png"});
    const json paths = {"C:\\Users\\Zo\xc3\xab\\a b.txt", "D:\\\xe6\x97\xa5\xe6\x9c\xac.png"};
    const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

    // The effect goes both ways: the source's offer on the way in, the target's choice on the way
    // out. It is set anew before each call, or the last answer would become the next offer.
    DWORD effect = offered;
    ASSERT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, screen(30, 40), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = offered;
    // DragOver gets no data object, so the answer rests on what DragEnter found.
    ASSERT_EQ(target_->DragOver(MK_LBUTTON, screen(30, 40), &effect), S_OK);  // resting: no event
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = offered;
    ASSERT_EQ(target_->DragOver(MK_LBUTTON, screen(31, 45), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = offered;
    // The key state is 0 because letting go of the button is what causes the drop.
    ASSERT_EQ(target_->Drop(data.get(), 0, screen(32, 46), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    // Comparing the whole list checks order and number too: four calls, three events, with nothing
    // from the resting DragOver.
    EXPECT_EQ(json(told_), (json{
                               {{"name", "drag-enter"}, {"payload", {{"paths", paths}, {"position", {{"x", 30}, {"y", 40}}}}}},
                               {{"name", "drag-over"}, {"payload", {{"position", {{"x", 31}, {"y", 45}}}}}},
                               {{"name", "drag-drop"}, {"payload", {{"paths", paths}, {"position", {{"x", 32}, {"y", 46}}}}}},
                           }));

    // A second drag that leaves the window.
    told_.clear();
    effect = offered;
    // A point left of the client area, screen x 115, is told as -5 and not clamped to 0.
    target_->DragEnter(data.get(), MK_LBUTTON, screen(-5, 10), &effect);
    ASSERT_EQ(target_->DragLeave(), S_OK);
    EXPECT_EQ(json(told_), (json{
                               {{"name", "drag-enter"}, {"payload", {{"paths", paths}, {"position", {{"x", -5}, {"y", 10}}}}}},
                               {{"name", "drag-leave"}, {"payload", nullptr}},
                           }));
}

// Not the shell's: the drop is refused (so neither the page nor the engine takes it) and the page
// hears nothing.
TEST_F(DropWindow, WhatIsNotACopyOfFilesIsRefusedUntold) {
    const struct {
        const char* name;
        std::optional<std::vector<std::wstring>> files;
        DWORD offered;
    } cases[] = {
        {"text, no files", std::nullopt, DROPEFFECT_COPY | DROPEFFECT_MOVE},
        {"an empty file list", std::vector<std::wstring>{}, DROPEFFECT_COPY},
        {"files that may only be moved", std::vector<std::wstring>{L"C:\\a.txt"}, DROPEFFECT_MOVE},
        {"files that may only be linked", std::vector<std::wstring>{L"C:\\a.txt"}, DROPEFFECT_LINK},
    };
    for (const auto& c : cases) {
        // Every case uses the same target, so an accepted drag remembered from one would show in
        // the next. told_ is not cleared between them and must still be empty after the last.
        auto data = dragData(c.files);
        DWORD effect = c.offered;
        // A refusal is no error for OLE: the call succeeds and DROPEFFECT_NONE carries the answer.
        EXPECT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, screen(1, 1), &effect), S_OK) << c.name;
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << c.name;
        effect = c.offered;
        target_->DragOver(MK_LBUTTON, screen(2, 2), &effect);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << c.name;
        effect = c.offered;
        EXPECT_EQ(target_->Drop(data.get(), 0, screen(2, 2), &effect), S_OK) << c.name;
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << c.name;
        EXPECT_EQ(json(told_), json::array()) << c.name;
    }
}

// An exception on the way to the page stays inside the target: OLE gets an error, not an unwind.
TEST_F(DropWindow, AFailureToTellThePageIsAnErrorForOle) {
    throwing_ = true;
    auto data = dragData(std::vector<std::wstring>{L"C:\\a.txt"});
    DWORD effect = DROPEFFECT_COPY;
    // The target reports the exception on stderr, so the capture has to start before the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, screen(1, 1), &effect), E_UNEXPECTED);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("caught at"), std::string::npos) << reported;
    EXPECT_NE(reported.find("the page's event could not be sent"), std::string::npos) << reported;
}

// The registration holds the window's drop target exactly as long as it lives.
TEST_F(DropWindow, TheRegistrationHoldsTheWindowsDropTargetWhileItLives) {
    // RegisterDragDrop needs OLE initialised on this thread. S_FALSE, for a thread that already
    // was, also counts as success and needs its OleUninitialize too.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    auto registration = wvs::win32::FileDropRegistration::make(window_, [](wvs::PageEvent) {});
    ASSERT_TRUE(registration) << registration.error();
    auto other = ComPtr<wvs::win32::FileDropTarget>::adopt(new wvs::win32::FileDropTarget(window_, {}));
    // OLE allows one target per window, so this refusal proves that the registration is in place.
    EXPECT_EQ(RegisterDragDrop(window_, other.get()), DRAGDROP_E_ALREADYREGISTERED);
    // Resets the registration held inside the expected value; the expected itself keeps its value.
    registration->reset();
    EXPECT_EQ(RegisterDragDrop(window_, other.get()), S_OK) << "the window's target was not revoked";
    // Releases OLE's reference to the other target while the window still exists and OLE is still
    // initialised.
    RevokeDragDrop(window_);
    OleUninitialize();
}

}  // namespace
