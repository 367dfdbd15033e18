/*
 * Passes requests to the Windows shell and turns its failures into error text. One path gives a
 * single string to ShellExecuteExW. The other converts a folder and its items into shell item
 * lists, owned by smart pointers, and hands their raw pointers to one SHOpenFolderAndSelectItems
 * call.
 */
#include "system_open.hpp"

#include <memory>
#include <vector>

#include "win32_util.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace wvs::win32 {
namespace {

struct ItemListFree {
    void operator()(ITEMIDLIST* list) const noexcept { ILFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, ItemListFree>;

std::expected<ItemList, std::string> itemList(const std::filesystem::path& path) {
    ItemList list(ILCreateFromPathW(path.c_str()));
    if (!list) return std::unexpected("Failed to convert path '" + narrow(path.wstring()) + "' to ITEMIDLIST");
    return list;
}

}  // namespace

std::expected<void, std::string> openWithDefaultHandler(std::string_view target) {
    // `info` only points into this string, so it must outlive the ShellExecuteExW call.
    const std::wstring file = widen(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return std::unexpected(osErrorText(GetLastError()));
    return {};
}

std::expected<void, std::string> revealItemsInFolder(const std::filesystem::path& folder,
                                                     std::span<const std::filesystem::path> items) {
    // Already initialised (in any mode) is fine: the shell's item lists work either way.
    CoInitialize(nullptr);
    auto folderList = itemList(folder);
    if (!folderList) return std::unexpected(folderList.error());
    // `selected` is the plain pointer array the shell call takes; `owned` keeps those lists alive
    // until the function returns. Moving a list into `owned` does not change its address, so the
    // pointer taken just before stays valid.
    std::vector<ItemList> owned;
    std::vector<LPCITEMIDLIST> selected;
    for (const std::filesystem::path& item : items) {
        auto list = itemList(item);
        // One item that cannot be converted ends the call before any window opens.
        if (!list) return std::unexpected(list.error());
        selected.push_back(list->get());
        owned.push_back(std::move(*list));
    }
    const HRESULT result = SHOpenFolderAndSelectItems(folderList->get(), static_cast<UINT>(selected.size()),
                                                      selected.data(), 0);
    if (FAILED(result)) return std::unexpected(hresultText(result));
    return {};
}

}  // namespace wvs::win32
