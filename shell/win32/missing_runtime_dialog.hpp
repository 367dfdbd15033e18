#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "win32.hpp"

#include <commctrl.h>

namespace wvs::win32 {

// Sees the dialog's configuration just before it is shown; tests record it through this.
using TaskDialogObserver = std::function<void(const TASKDIALOGCONFIG&)>;

// The content text: three paragraphs, the second ending in a link whose text is the address.
std::wstring missingRuntimeContent(std::wstring_view downloadAddress);

// Shows the modal "Error" dialog about the missing browser runtime and returns once it is closed.
// A click on the link opens the address with the default handler.
void showMissingRuntimeDialog(std::wstring_view downloadAddress, const TaskDialogObserver& observer = {});

// The runtime is registered but the program's own loader beside it cannot be loaded: the same
// "Error" dialog, saying why and that installing again repairs it.
std::wstring missingLoaderContent(std::string_view productName, std::string_view reason);
void showMissingLoaderDialog(std::string_view productName, std::string_view reason, const TaskDialogObserver& observer = {});

// A later start found the running instance hung: the same "Error" dialog, saying so.
std::wstring notRespondingContent(std::string_view productName);
void showNotRespondingDialog(std::string_view productName, const TaskDialogObserver& observer = {});

}  // namespace wvs::win32
