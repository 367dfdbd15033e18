/*
 * Sets the process's DPI awareness and converts between logical sizes, scale factors and DPI.
 * Newer system functions are looked up at run time, so the program also starts where they are
 * absent, and each query has an older fallback. Window scale comes from the window's own DPI, else
 * from its monitor, else from the screen's device context; the DPI getters are derived from those
 * scales.
 */
#include "dpi_awareness.hpp"

#include <cmath>

#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kMdtEffectiveDpi = 0;

}  // namespace

// Halves round away from zero: 10 at 1.25 is 12.5 and gives 13, and -10 gives -13.
std::int32_t toPhysical(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }

HFONT messageFont(double scale, LONG weight, double size) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    // If the query fails, `font` stays zeroed and the system picks a face for the height and
    // weight set below.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
    // A negative height asks for character height rather than cell height: size 12 at scale 1.5
    // gives -18.
    font.lfHeight = -toPhysical(size, scale);
    font.lfWeight = weight;
    return CreateFontIndirectW(&font);
}

DpiFunctions lookUpDpiFunctions() {
    return DpiFunctions{
        .setProcessDpiAwarenessContext =
            lookUp<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>(L"user32.dll", "SetProcessDpiAwarenessContext"),
        .setProcessDpiAwareness = lookUp<HRESULT(WINAPI*)(int)>(L"shcore.dll", "SetProcessDpiAwareness", true),
        .setProcessDPIAware = lookUp<BOOL(WINAPI*)()>(L"user32.dll", "SetProcessDPIAware"),
    };
}

DpiAwareness applyDpiAwareness(const DpiFunctions& f) {
    if (f.setProcessDpiAwarenessContext) {
        if (f.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return DpiAwareness::PerMonitorV2;
        if (f.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return DpiAwareness::PerMonitor;
        return DpiAwareness::ContextRefused;
    }
    if (f.setProcessDpiAwareness) {
        f.setProcessDpiAwareness(kProcessPerMonitorDpiAware);
        return DpiAwareness::ShcorePerMonitor;
    }
    if (f.setProcessDPIAware) {
        f.setProcessDPIAware();
        return DpiAwareness::SystemAware;
    }
    return DpiAwareness::Unchanged;
}

double monitorScale(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto getDpiForMonitor = lookUp<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    UINT dpiX = 0, dpiY = 0;
    // Falls through to the screen's DPI when the function is missing, fails or reports zero.
    if (getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, kMdtEffectiveDpi, &dpiX, &dpiY)) && dpiX > 0)
        return dpiX / 96.0;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // 144 DPI gives 1.5; a value that isn't positive counts as unscaled.
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Adding 0.5 before the cast rounds to nearest, so a product a hair under 120 still gives 120
// rather than 119.
UINT monitorDpi(HMONITOR monitor) { return static_cast<UINT>(monitorScale(monitor) * 96.0 + 0.5); }

UINT windowDpi(HWND window) { return static_cast<UINT>(windowScale(window) * 96.0 + 0.5); }

AdjustForDpi lookUpAdjustForDpi() {
    static const auto adjust = lookUp<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    return adjust;
}

RECT frameForDpi(DWORD style, DWORD exStyle, UINT dpi, AdjustForDpi adjustForDpi) {
    // Starting from an empty rectangle, the result is the frame alone: left and top are zero or
    // negative, right and bottom zero or positive.
    RECT frame{0, 0, 0, 0};
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, dpi)) {
        // Cleared again so that nothing a failed call left behind is added to the frame.
        frame = RECT{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    return frame;
}

double windowScale(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = lookUp<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        // Zero means the window handle wasn't valid, so the monitor decides instead.
        if (const UINT dpi = getDpiForWindow(window); dpi > 0) return dpi / 96.0;
    }
    // A window that is on no monitor gets the primary one's scale.
    return monitorScale(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

}  // namespace wvs::win32
