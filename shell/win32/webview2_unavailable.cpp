// The engine of a Windows build made without the WebView2 SDK: it can still tell a missing runtime
// (from the runtime's registration) and show the dialog, but it cannot start one.
#include "engine.hpp"

#include "win32_util.hpp"

#ifndef WVS_WEBVIEW2_DOWNLOAD_URL
#error "WVS_WEBVIEW2_DOWNLOAD_URL must be set by the build"
#endif

namespace wvs::win32 {
namespace {

class UnboundEngine final : public Engine {
public:
    explicit UnboundEngine(TaskDialogObserver observer) : observer_(std::move(observer)) {}

    std::expected<void, std::string> prepare(const WebViewRequest&) override {
        if (!isWebView2RuntimeInstalled()) {
            showMissingRuntimeDialog(widen(WVS_WEBVIEW2_DOWNLOAD_URL), observer_);
            return std::unexpected("the WebView2 Runtime is not installed");
        }
        return std::unexpected("this build has no WebView2 engine binding");
    }

    std::expected<std::unique_ptr<WebView>, std::string> create(HWND, const WebViewRequest&) override {
        return std::unexpected("this build has no WebView2 engine binding");
    }

private:
    TaskDialogObserver observer_;
};

}  // namespace

bool hasWebView2Binding() { return false; }

std::unique_ptr<Engine> makeWebView2Engine(TaskDialogObserver dialogObserver) {
    return std::make_unique<UnboundEngine>(std::move(dialogObserver));
}

}  // namespace wvs::win32
