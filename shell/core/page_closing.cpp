#include "webview_shell/page_closing.hpp"

namespace wvs {

PageClosing::Step PageClosing::requested(Clock::time_point now) {
    if (state_ != State::Open) return Step::Close;
    state_ = State::Waiting;
    asked_ = now;
    return Step::AskPage;
}

void PageClosing::pageAsked() {
    if (state_ == State::Waiting) state_ = State::Asking;
}

PageClosing::Step PageClosing::answered(bool leave) {
    if (state_ != State::Asking) return Step::Nothing;
    if (leave) {
        state_ = State::Agreed;
        return Step::Close;
    }
    state_ = State::Open;
    return Step::Nothing;
}

void PageClosing::pageAgreed() {
    if (state_ != State::Open) state_ = State::Agreed;
}

std::optional<PageClosing::Clock::time_point> PageClosing::due() const {
    if (state_ != State::Waiting) return std::nullopt;
    return asked_ + kPatience;
}

bool PageClosing::patienceEnded(Clock::time_point now) {
    if (state_ != State::Waiting || now < asked_ + kPatience) return false;
    state_ = State::Agreed;
    return true;
}

}  // namespace wvs
