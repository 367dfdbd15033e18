/*
 * Answers questions about windows, monitors, the cursor and user folders from live Win32 calls,
 * and acts on windows and their web views by label. Each label goes through find, and an unknown
 * one gives an empty result, false or no action. Opening and revealing files share one worker,
 * background_, started by the first such request, whose results come back through runLater. Images
 * are decoded through the Windows Imaging Component into plain RGBA bytes by a free function that
 * uses no platform state.
 */
#include "win32_platform.hpp"

#include <knownfolders.h>
#include <shlobj.h>
#include <wincodec.h>

#include "com_ptr.hpp"
#include "dpi_awareness.hpp"
#include "webview_shell/guard.hpp"
#include "system_open.hpp"
#include "ui_queue.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// RECT's right and bottom lie just outside the area, so plain differences give the size: left
// -1920 and right 0 become x -1920, width 1920.
PhysicalRect physical(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// A null monitor gives an empty result, which monitorFromPoint relies on for points off every
// screen. cbSize must be set to the larger EX structure first, or the system does not fill in
// szDevice.
std::optional<MonitorInfo> describe(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return MonitorInfo{
        .name = narrow(info.szDevice),
        .rect = physical(info.rcMonitor),
        .workArea = physical(info.rcWork),
        .scale = monitorScale(monitor),
    };
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    return guardedCallback(
        [&] {
            // data is the list that monitors() passed in. A monitor that cannot be described is
            // left out, and TRUE still asks for the next one; FALSE would end the enumeration.
            if (auto info = describe(monitor)) reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(std::move(*info));
            return TRUE;
        },
        FALSE);
}

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // The string is the caller's to free even when the call fails, so it gets its owner before the
    // result is checked. The returned path holds its own copy.
    CoTaskString owned(raw);
    if (FAILED(result) || !raw || !*raw) return std::nullopt;
    return std::filesystem::path(raw);
}

}  // namespace

std::optional<WindowState> Win32Platform::windowState(std::string_view label) const {
    const ShellWindow* shellWindow = find(label);
    if (!shellWindow) return std::nullopt;
    HWND window = shellWindow->handle();
    // The client rectangle starts at 0,0 in its own coordinates, so it gives only a size;
    // ClientToScreen supplies its position on the screen.
    RECT client{}, outer{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    GetWindowRect(window, &outer);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // The buffer has one more character than the title because GetWindowTextW writes a terminator.
    // Its return value leaves the terminator out, so the resize drops it, and also shortens the
    // string if the title shrank between the two calls.
    const int titleLength = GetWindowTextLengthW(window);
    std::wstring title(static_cast<std::size_t>(titleLength) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), titleLength + 1)));
    // The close button follows the system menu's close item, which a window that cannot be closed greys.
    const UINT closeState = GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState returns -1 when there is no such item. That value has every bit set, and a
    // window without a close item counts as not closable.
    const bool closable = closeState != static_cast<UINT>(-1) && !(closeState & (MF_GRAYED | MF_DISABLED));
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO monitorInfo{};
    monitorInfo.cbSize = sizeof monitorInfo;
    GetMonitorInfoW(monitor, &monitorInfo);
    // The shell has no full-screen mode of its own; a caption-less window covering its monitor is one.
    const bool fullscreen = !(style & WS_CAPTION) && EqualRect(&outer, &monitorInfo.rcMonitor);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so decorated compares against the whole
    // mask: a window with only a border is not decorated. It is not fullscreen either, as that
    // needs both bits clear.
    return WindowState{
        .title = narrow(title),
        .inner = {origin.x, origin.y, client.right - client.left, client.bottom - client.top},
        .outer = physical(outer),
        .scale = windowScale(window),
        .fullscreen = fullscreen,
        .minimized = IsIconic(window) != FALSE,
        .maximized = IsZoomed(window) != FALSE,
        .focused = GetForegroundWindow() == window,
        .decorated = (style & WS_CAPTION) == WS_CAPTION,
        .resizable = (style & WS_THICKFRAME) != 0,
        .maximizable = (style & WS_MAXIMIZEBOX) != 0,
        .minimizable = (style & WS_MINIMIZEBOX) != 0,
        .closable = closable,
        .visible = IsWindowVisible(window) != FALSE,
        .enabled = IsWindowEnabled(window) != FALSE,
        .alwaysOnTop = (exStyle & WS_EX_TOPMOST) != 0,
        .theme = shellWindow->theme(),
    };
}

// The nearest monitor is taken, so a window dragged outside every screen still gets one.
std::optional<MonitorInfo> Win32Platform::currentMonitor(std::string_view windowLabel) const {
    const ShellWindow* window = find(windowLabel);
    if (!window) return std::nullopt;
    return describe(MonitorFromWindow(window->handle(), MONITOR_DEFAULTTONEAREST));
}

std::optional<MonitorInfo> Win32Platform::primaryMonitor() const {
    // The monitor that holds the screen's origin, as when windows are centred.
    return describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<MonitorInfo> Win32Platform::monitorFromPoint(double x, double y) const {
    // Fractions are cut off, so 1919.7 becomes 1919 and still falls on a monitor 1920 wide that
    // starts at 0.
    const POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    return describe(MonitorFromPoint(point, MONITOR_DEFAULTTONULL));
}

std::vector<MonitorInfo> Win32Platform::monitors() const {
    std::vector<MonitorInfo> list;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

std::optional<std::pair<double, double>> Win32Platform::cursorPosition() const {
    POINT point{};
    if (!GetCursorPos(&point)) return std::nullopt;
    return std::pair<double, double>(point.x, point.y);
}

// The result tells only whether the window exists; ShowWindow's own return value is the earlier
// visibility, not success.
bool Win32Platform::toggleMaximize(std::string_view windowLabel) {
    const ShellWindow* window = find(windowLabel);
    if (!window) return false;
    ShowWindow(window->handle(), IsZoomed(window->handle()) ? SW_RESTORE : SW_MAXIMIZE);
    return true;
}

bool Win32Platform::toggleDevtools(std::string_view webviewLabel) {
    const ShellWindow* window = find(webviewLabel);
    return window && window->webView() && window->webView()->openDevTools();
}

void Win32Platform::evaluateScript(std::string_view webviewLabel, const std::string& script) {
    const ShellWindow* window = find(webviewLabel);
    if (window && window->webView()) window->webView()->evaluateScript(script);
}

void Win32Platform::deliverEvent(std::string_view webviewLabel, const nlohmann::json& message) {
    const ShellWindow* window = find(webviewLabel);
    // The JSON goes out on one line in pure ASCII, and invalid UTF-8 in a string is replaced
    // instead of making dump throw.
    if (window && window->webView())
        window->webView()->postMessage(message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

std::optional<std::filesystem::path> Win32Platform::userFolder(std::string_view name) const {
    const struct {
        std::string_view name;
        const KNOWNFOLDERID& id;
    } folders[] = {{"home", FOLDERID_Profile},         {"desktop", FOLDERID_Desktop},
                   {"document", FOLDERID_Documents},   {"download", FOLDERID_Downloads},
                   {"music", FOLDERID_Music},          {"picture", FOLDERID_Pictures},
                   {"public", FOLDERID_Public},        {"template", FOLDERID_Templates},
                   {"video", FOLDERID_Videos}};
    if (name == "temp") {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        // On success the length leaves out the terminator; a larger value is the size the buffer
        // would have needed, with no path written.
        if (length == 0 || length > MAX_PATH) return std::nullopt;
        return std::filesystem::path(std::wstring(buffer, length));
    }
    for (const auto& folder : folders)
        if (folder.name == name) return knownFolder(folder.id);
    return std::nullopt;
}

// If the worker cannot start, done runs at once, before this returns, and background_ stays empty
// so the next request tries again. Otherwise done runs later, so callers must cope with both
// orders.
void Win32Platform::inBackground(Call call, std::function<void(std::expected<void, std::string>)> done) {
    if (!background_) {
        auto started = BackgroundWork::start("shell-open");
        if (!started) {
            done(std::unexpected(started.error()));
            return;
        }
        background_ = std::move(*started);
    }
    background_->post([call = std::move(call), done = std::move(done)] {
        auto outcome = call();
        runLater([done, outcome = std::move(outcome)] { done(outcome); });
    });
}

void Win32Platform::openWithDefaultHandlerAsync(std::string_view target, OpenDone done) {
    // The target is copied because the work may run after the caller's view has expired; the
    // reveal below copies its items for the same reason.
    inBackground([target = std::string(target)] { return win32::openWithDefaultHandler(target); }, std::move(done));
}

void Win32Platform::revealItemsInFolderAsync(const std::filesystem::path& folder,
                                             std::span<const std::filesystem::path> items, RevealDone done) {
    inBackground([folder, items = std::vector<std::filesystem::path>(items.begin(), items.end())] {
        return win32::revealItemsInFolder(folder, items);
    }, std::move(done));
}

std::expected<DecodedImage, std::string> Win32Platform::decodeImage(std::span<const std::uint8_t> bytes) const {
    return decodeImageWithWic(bytes);
}

std::expected<DecodedImage, std::string> decodeImageWithWic(std::span<const std::uint8_t> bytes) {
    // Already initialised (in any mode) is fine for the imaging component.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return std::unexpected("the image cannot be decoded: no data");
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return std::unexpected("the system's image decoder is not available: " + hresultText(hr));
    ComPtr<IWICStream> stream;
    hr = factory->CreateStream(stream.put());
    // From here each step runs only if the one before succeeded, so no empty pointer is used and
    // one check after GetSize covers them all. The stream reads the caller's bytes in place, which
    // must stay valid until CopyPixels is done.
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    ComPtr<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(hr))
        hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame is decoded, so an animated image gives its opening picture.
    if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
    ComPtr<IWICFormatConverter> converter;
    if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.put());
    // Straight (not premultiplied) alpha, bytes in R, G, B, A order.
    if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
    UINT width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
    if (FAILED(hr)) return std::unexpected("the image cannot be decoded: " + hresultText(hr));
    // The product is taken in 64 bits: 65536x65536 would wrap to 0 in 32. The limit of 2^28
    // pixels, which 16384x16384 just meets, keeps the buffer within 2^30 bytes, so the UINT stride
    // and size below cannot overflow.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > (std::uint64_t{1} << 28))
        return std::unexpected("the image cannot be decoded: unusable size " + std::to_string(width) + "x" +
                               std::to_string(height));
    DecodedImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    // A null rectangle means the whole image. Rows are packed without padding: a 3x2 image has a
    // stride of 12 and fills 24 bytes.
    hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
    if (FAILED(hr)) return std::unexpected("the image cannot be decoded: " + hresultText(hr));
    return image;
}

}  // namespace wvs::win32
