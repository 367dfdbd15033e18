#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webview_shell/browser_keys.hpp"
#include "webview_shell/theme.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// A question of the program's in a small window of its own above the window it is about: a
// heading, a sentence, an optional text field and a row of buttons. It is modeless: nothing waits
// for it on the loop (an engine's handler that asked has returned long before), and the window it
// is about goes on working, so that closing that window again still closes it. The keyboard works
// as in a dialog (Tab, Enter for the default button, Escape for the cancelling one) and screen
// readers read its plain controls.
struct Question {
    std::string title;
    std::string heading;
    std::string detail;
    std::optional<std::string> field;  // a text field holding this, for a prompt
    std::optional<std::string> check;  // a check box below them, unticked ("&" before its key)
    std::vector<std::string> buttons;  // left to right
    std::size_t defaultButton = 0;     // has the focus and takes Enter
    std::size_t cancelButton = 0;      // Escape and the close button answer it
    Theme theme = Theme::Light;
    // The keys of the window it is about that leave its page (reload, back, forward), pressed while
    // the question has the focus; none: they do nothing here. Runs on the loop, after the key.
    std::function<void(BrowserAction)> windowKeys;
};

struct QuestionAnswer {
    std::size_t button = 0;
    std::string text;      // the field's
    bool checked = false;  // the check box's
};

class QuestionWindow {
public:
    // `answered` gets the button chosen, the field's text and the check box's state; it runs on the
    // loop after the window's own message handling, so it may close the window. A window that
    // cannot be made answers with the cancelling button.
    static std::unique_ptr<QuestionWindow> show(HWND owner, const Question& question,
                                                std::function<void(const QuestionAnswer&)> answered);
    ~QuestionWindow();
    QuestionWindow(const QuestionWindow&) = delete;
    QuestionWindow& operator=(const QuestionWindow&) = delete;

    // The loop hands each message here first: the keys of a dialog for an open question.
    static bool translate(MSG& message);

private:
    QuestionWindow() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void answer(std::size_t button);
    void layOut();

    HWND window_ = nullptr;
    HWND heading_ = nullptr, detail_ = nullptr, field_ = nullptr, check_ = nullptr;
    std::vector<HWND> buttons_;
    HFONT font_ = nullptr, headingFont_ = nullptr;
    HBRUSH background_ = nullptr;
    COLORREF text_ = 0, fill_ = 0;
    std::size_t defaultButton_ = 0, cancelButton_ = 0;
    std::function<void(const QuestionAnswer&)> answered_;
    std::function<void(BrowserAction)> windowKeys_;
    bool done_ = false;
};

}  // namespace wvs::win32
