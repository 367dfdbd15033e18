#include "missing_runtime_dialog.hpp"

#include <objbase.h>
#include <shellapi.h>

#include "webview_shell/already_running.hpp"
#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

HRESULT CALLBACK onDialogEvent(HWND, UINT notification, WPARAM, LPARAM lParam, LONG_PTR) {
    guardedCallback([&] {
        if (notification != TDN_HYPERLINK_CLICKED) return;
        // ShellExecuteW may hand the address to a shell extension, which needs COM on this thread
        // (the dialog runs before the engine would have initialised it).
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // No verb: the address goes to its scheme's default handler as one argument.
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<const wchar_t*>(lParam), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) CoUninitialize();
    });
    return S_OK;
}

// The one kind of dialog the program shows: no owner window, title "Error", the error icon, one OK
// button, cancellable with Escape, no main instruction. Whatever it answers, start-up fails
// afterwards; there is nothing to retry.
void showErrorDialog(const std::wstring& content, bool hyperlinks, const TaskDialogObserver& observer) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (hyperlinks ? TDF_ENABLE_HYPERLINKS : 0);
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = nullptr;
    config.pszContent = content.c_str();
    if (hyperlinks) config.pfCallback = onDialogEvent;
    if (observer) observer(config);
    int button = 0;
    TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace

std::wstring missingRuntimeContent(std::wstring_view address) {
    std::wstring text = L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"";
    text.append(address);
    text.append(L"\">");
    text.append(address);
    text.append(L"</A>\n\nYou may have it installed on another user account, but it is not available for this one.");
    return text;
}

void showMissingRuntimeDialog(std::wstring_view downloadAddress, const TaskDialogObserver& observer) {
    showErrorDialog(missingRuntimeContent(downloadAddress), true, observer);
}

std::wstring missingLoaderContent(std::string_view productName, std::string_view reason) {
    const std::wstring name = widen(productName);
    return name + L" cannot start: a file of its installation is missing or damaged.\n\n" + widen(reason) +
           L"\n\nInstall " + name + L" again to repair it.";
}

void showMissingLoaderDialog(std::string_view productName, std::string_view reason, const TaskDialogObserver& observer) {
    showErrorDialog(missingLoaderContent(productName, reason), false, observer);
}

std::wstring notRespondingContent(std::string_view productName) { return widen(alreadyRunningMessage(productName, std::nullopt)); }

void showNotRespondingDialog(std::string_view productName, const TaskDialogObserver& observer) {
    showErrorDialog(notRespondingContent(productName), false, observer);
}

}  // namespace wvs::win32
