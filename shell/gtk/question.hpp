#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace wvs::gtk {

// A question the program asks over one of its windows. It is modeless (no nested loop): the
// windows, the pages and the bridge go on while it is shown.
struct Question {
    std::string title;
    std::string text;
    std::string detail = {};  // a second paragraph; none when empty
    std::string decline;  // the buttons, as mnemonics ("_Deny"); declining is the default
    std::string accept;
};

enum class Answer {
    Accepted,
    Declined,
    Dismissed,  // closed without an answer, or gone with its window
};

// Shows `question` over `parent` (may be null) and returns its dialog, which lives until it is
// answered, closed or its parent goes. `answered` runs exactly once, when the dialog goes.
GtkWidget* ask(GtkWindow* parent, const Question& question, std::move_only_function<void(Answer)> answered);

}  // namespace wvs::gtk
