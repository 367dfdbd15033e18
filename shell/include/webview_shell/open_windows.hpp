#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wvs {

// A backend's windows, as both keep them: in creation order, each with its label, some already
// closed. `isOpen(window)` tells the backend's open ones.

// The open window with this label, or none.
template <class Window, class IsOpen>
const Window* findOpenWindow(const std::vector<std::unique_ptr<Window>>& windows, std::string_view label, IsOpen isOpen) {
    for (const auto& window : windows)
        if (window->label() == label && isOpen(*window)) return window.get();
    return nullptr;
}

// The labels of the open windows, in creation order.
template <class Window, class IsOpen>
std::vector<std::string> openWindowLabels(const std::vector<std::unique_ptr<Window>>& windows, IsOpen isOpen) {
    std::vector<std::string> labels;
    for (const auto& window : windows)
        if (isOpen(*window)) labels.push_back(window->label());
    return labels;
}

}  // namespace wvs
