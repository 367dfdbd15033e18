#pragma once

#include <cstdint>

#include "win32.hpp"

namespace wvs::win32 {

// The process-wide DPI functions, each possibly absent on the running system.
struct DpiFunctions {
    BOOL(WINAPI* setProcessDpiAwarenessContext)(DPI_AWARENESS_CONTEXT) = nullptr;  // Windows 10 1703+
    HRESULT(WINAPI* setProcessDpiAwareness)(int) = nullptr;                       // Windows 8.1+ (shcore)
    BOOL(WINAPI* setProcessDPIAware)() = nullptr;                                  // Vista+
};

enum class DpiAwareness { PerMonitorV2, PerMonitor, ContextRefused, ShcorePerMonitor, SystemAware, Unchanged };

DpiFunctions lookUpDpiFunctions();

// Makes the process per-monitor aware with the newest function the system has: the V2 context,
// else the per-monitor context, else shcore's per-monitor value, else system awareness. A refused
// context call does not fall through to the older functions.
DpiAwareness applyDpiAwareness(const DpiFunctions& functions);

// The scale factor of a monitor (1.0 at 96 DPI).
double monitorScale(HMONITOR monitor);
// The scale factor a window is rendered at.
double windowScale(HWND window);
// A length in logical (96 DPI) pixels at a scale factor, rounded to the nearest device pixel.
std::int32_t toPhysical(double logical, double scale);
// The system's message font (what dialogs use) at `size` logical pixels and a weight, for a scale
// factor: made again when a window moves to a monitor of another scale. The caller owns it.
HFONT messageFont(double scale, LONG weight, double size);

// The DPI a window is rendered at, and a monitor's.
UINT windowDpi(HWND window);
UINT monitorDpi(HMONITOR monitor);

// The frame the system adds around an empty client rectangle of these styles on a monitor of this
// DPI: AdjustWindowRectExForDpi (Windows 10 version 1607 and later, looked up at run time); on a
// system without it, AdjustWindowRectEx, which knows only the system's DPI.
using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
AdjustForDpi lookUpAdjustForDpi();
RECT frameForDpi(DWORD style, DWORD exStyle, UINT dpi, AdjustForDpi adjustForDpi = lookUpAdjustForDpi());

}  // namespace wvs::win32
