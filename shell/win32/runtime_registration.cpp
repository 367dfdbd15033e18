/*
 * Decides whether the WebView2 runtime is present from the version string `pv` in the registry,
 * machine-wide first and then for the current user. One usable version is enough, and the user's
 * key is read only when the machine's does not qualify.
 */
#include "engine.hpp"

#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// The runtime's client key, as its distribution documentation describes the registration.
constexpr const wchar_t* kMachineKey =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kUserKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::wstring> readVersion(HKEY root, const wchar_t* key) {
    DWORD bytes = 0;
    // This call only asks for the size in bytes, terminator included. A value of "1.2" reports 8
    // bytes, so four characters are allocated and the trim below leaves three.
    if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

}  // namespace

bool isRuntimeVersionInstalled(const std::optional<std::wstring>& pv) {
    return pv && !pv->empty() && *pv != L"0.0.0.0";
}

bool isWebView2RuntimeInstalled() {
    return isRuntimeVersionInstalled(readVersion(HKEY_LOCAL_MACHINE, kMachineKey)) ||
           isRuntimeVersionInstalled(readVersion(HKEY_CURRENT_USER, kUserKey));
}

}  // namespace wvs::win32
