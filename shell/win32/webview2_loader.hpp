#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "win32.hpp"

namespace wvs::win32 {

// WebView2Loader.dll, shipped beside the program and loaded at run time: the program file imports
// nothing from it, so a missing loader is an error the program reports, not one Windows refuses
// to start over. Only the two entry points the shell uses are looked up; the COM types of their
// arguments stay opaque here so that this compiles without the SDK.
class WebView2Loader {
public:
    static constexpr const wchar_t* kFileName = L"WebView2Loader.dll";

    // Loads the DLL from `folder`; by default the folder of the running program, never the search
    // path (a DLL of that name elsewhere is not ours).
    static std::expected<WebView2Loader, std::string> load(std::optional<std::filesystem::path> folder = std::nullopt);

    WebView2Loader(WebView2Loader&& other) noexcept;
    WebView2Loader& operator=(WebView2Loader&& other) noexcept;
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;
    ~WebView2Loader();

    // The version of the runtime the loader would start, or why there is none. "No runtime" is the
    // loader's own answer (a failure, or success with no version).
    std::expected<std::wstring, std::string> availableBrowserVersion() const;

    // CreateCoreWebView2EnvironmentWithOptions, the options and handler passed through as they are.
    HRESULT createEnvironment(const wchar_t* browserFolder, const wchar_t* userDataFolder, void* options,
                              void* completedHandler) const;

    const std::filesystem::path& path() const { return path_; }

private:
    using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, void*, void*);
    using AvailableVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

    WebView2Loader() = default;

    HMODULE module_ = nullptr;
    std::filesystem::path path_;
    CreateEnvironmentFn createEnvironment_ = nullptr;
    AvailableVersionFn availableVersion_ = nullptr;
};

// The folder of the running program file.
std::filesystem::path programFolder();

}  // namespace wvs::win32
