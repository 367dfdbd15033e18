/*
 * Holds two state machines for closing. PageClosing goes from Open to Waiting to Asking, and ends
 * in Agreed or back in Open; ClosingWithDownloads asks the user first when downloads are running.
 * In both, a second request while the first is pending goes through without another question.
 */
#include "webview_shell/page_closing.hpp"

namespace wvs {

bool closeAllowed(bool closable, CloseOrigin origin) { return closable || origin != CloseOrigin::User; }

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
    // The deadline holds only until pageAsked(). Once the question is up, the answer may take any
    // time.
    if (state_ != State::Waiting) return std::nullopt;
    return asked_ + kPatience;
}

bool PageClosing::patienceEnded(Clock::time_point now) {
    if (state_ != State::Waiting || now < asked_ + kPatience) return false;
    state_ = State::Agreed;
    return true;
}

ClosingWithDownloads::Step ClosingWithDownloads::requested(std::size_t running) {
    switch (state_) {
        case State::Agreed: return Step::GoOn;
        case State::Asking:
            // Asked again while the question is open: the user means it.
            state_ = State::Agreed;
            return Step::GoOn;
        case State::Idle: break;
    }
    // The state stays Idle here, so a download begun later still raises the question.
    if (running == 0) return Step::GoOn;
    state_ = State::Asking;
    return Step::Ask;
}

ClosingWithDownloads::Step ClosingWithDownloads::answered(bool close) {
    if (state_ != State::Asking) return Step::Nothing;
    // A refusal returns to Idle, so the next request asks again.
    state_ = close ? State::Agreed : State::Idle;
    return close ? Step::GoOn : Step::Nothing;
}

}  // namespace wvs
