/*
 * Loads the WebView2 loader DLL at run time, resolves two entry points from it and owns the module
 * handle while the object lives. A usable loader comes from load, which hands one out only with
 * the handle and both pointers set, or from a move, which leaves its source with all three null.
 * The two query and creation calls go straight through those pointers, so they must not be made on
 * an object that has been moved from.
 */
#include "webview2_loader.hpp"

#include <utility>

#include "win32_util.hpp"

#include <objbase.h>

namespace wvs::win32 {

std::filesystem::path programFolder() { return programFile().parent_path(); }

std::expected<WebView2Loader, std::string> WebView2Loader::load(std::optional<std::filesystem::path> folder) {
    WebView2Loader loader;
    // A caller's folder has to be absolute, because LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR requires a
    // full path.
    loader.path_ = folder.value_or(programFolder()) / kFileName;
    // By its absolute path; the DLLs it needs come from its own folder (the program's) and the
    // system folder only, never from the current folder or PATH.
    loader.module_ = LoadLibraryExW(loader.path_.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader.module_)
        return std::unexpected("the WebView2 loader \"" + narrow(loader.path_.wstring()) +
                               "\" cannot be loaded: " + osErrorText(GetLastError()));
    loader.createEnvironment_ = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(loader.module_, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.availableVersion_ = reinterpret_cast<AvailableVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(loader.module_, "GetAvailableCoreWebView2BrowserVersionString")));
    // Returning here destroys the local loader, whose destructor unloads the DLL again.
    if (!loader.createEnvironment_ || !loader.availableVersion_)
        return std::unexpected("the WebView2 loader \"" + narrow(loader.path_.wstring()) +
                               "\" lacks its entry points");
    return loader;
}

WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      path_(std::move(other.path_)),
      createEnvironment_(std::exchange(other.createEnvironment_, nullptr)),
      availableVersion_(std::exchange(other.availableVersion_, nullptr)) {}

WebView2Loader& WebView2Loader::operator=(WebView2Loader&& other) noexcept {
    if (this != &other) {
        // The module held so far is released before its handle is overwritten; the self-check
        // above keeps a self-move from freeing the module still in use.
        if (module_) FreeLibrary(module_);
        module_ = std::exchange(other.module_, nullptr);
        path_ = std::move(other.path_);
        createEnvironment_ = std::exchange(other.createEnvironment_, nullptr);
        availableVersion_ = std::exchange(other.availableVersion_, nullptr);
    }
    return *this;
}

WebView2Loader::~WebView2Loader() {
    if (module_) FreeLibrary(module_);
}

std::expected<std::wstring, std::string> WebView2Loader::availableBrowserVersion() const {
    LPWSTR version = nullptr;
    const HRESULT result = availableVersion_(nullptr, &version);
    // Owned before the result is looked at, so the string is freed on each return path; a null
    // pointer skips the deleter.
    std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(version, &CoTaskMemFree);
    if (FAILED(result)) return std::unexpected("no WebView2 Runtime: " + hresultText(result));
    if (!version || !*version) return std::unexpected("no WebView2 Runtime is installed");
    return std::wstring(version);
}

HRESULT WebView2Loader::createEnvironment(const wchar_t* browserFolder, const wchar_t* userDataFolder, void* options,
                                          void* completedHandler) const {
    return createEnvironment_(browserFolder, userDataFolder, options, completedHandler);
}

}  // namespace wvs::win32
