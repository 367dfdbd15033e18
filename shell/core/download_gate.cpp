/*
 * Decides whether a download starts, waits, is cancelled or needs a question to the user. The
 * first one starts freely, later ones need recent input or a yes, and documentReplaced forgets
 * everything.
 */
#include "webview_shell/download_gate.hpp"

#include <utility>

namespace wvs {

void DownloadGate::userInput(Clock::time_point now) { input_ = now; }

DownloadGate::Decision DownloadGate::begin(Clock::time_point now) {
    // Input is used up even when it is too old, so one click vouches for one download at most.
    const auto input = std::exchange(input_, std::nullopt);
    const bool byUser = input && now - *input <= kInputReach;
    if (byUser || started_ == 0 || answer_ == true) {
        ++started_;
        return Decision::Start;
    }
    if (answer_ == false) return Decision::Cancel;
    if (asking_) return Decision::Wait;
    asking_ = true;
    return Decision::Ask;
}

void DownloadGate::answered(std::optional<bool> allowed) {
    asking_ = false;
    answer_ = allowed;
}

void DownloadGate::documentReplaced() { *this = DownloadGate(); }

SeveralDownloadsQuestion severalDownloadsQuestion(std::string_view site) {
    return {
        .title = "Download several files?",
        .text = std::string(site) + " wants to download several files.",
        .detail = "It has downloaded one already and started more without a click of yours.",
    };
}

}  // namespace wvs
