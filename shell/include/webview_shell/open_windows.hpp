#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/platform.hpp"

namespace wvs {

// The platform services that come from a backend's window list alone, the same for every backend.
// `Window` has label() and isOpen(); the list keeps creation order and closed windows.
template <class Window>
class WindowListPlatform : public Platform {
public:
    explicit WindowListPlatform(const std::vector<std::unique_ptr<Window>>& windows) : windows_(windows) {}

    std::vector<std::string> windowLabels() const override {
        std::vector<std::string> labels;
        for (const auto& window : windows_)
            if (window->isOpen()) labels.push_back(window->label());
        return labels;
    }

protected:
    // The open window with this label, or none.
    const Window* find(std::string_view label) const {
        for (const auto& window : windows_)
            if (window->label() == label && window->isOpen()) return window.get();
        return nullptr;
    }

    const std::vector<std::unique_ptr<Window>>& windows_;
};

}  // namespace wvs
