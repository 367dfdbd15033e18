#include "webview_shell/browser_keys.hpp"

#include <optional>

namespace wvs {
namespace {

// Where a row applies.
enum class Scope {
    Window,        // wherever the focus is
    FindBar,       // the find bar's own field has the focus
    FindBarShown,  // the find bar is open, the focus anywhere
};

struct Row {
    BrowserKey key;
    // Exactly these modifiers; none given for a mouse button, which takes any.
    std::optional<KeyModifiers> modifiers;
    Scope scope;
    BrowserAction action;
};

constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kCtrlShift{.ctrl = true, .shift = true};

using enum BrowserKey;
using enum BrowserAction;

constexpr Row kRows[] = {
    {F5, kNone, Scope::Window, Reload},
    {R, kCtrl, Scope::Window, Reload},
    {F5, kShift, Scope::Window, ReloadBypassingCache},
    {F5, kCtrl, Scope::Window, ReloadBypassingCache},
    {R, kCtrlShift, Scope::Window, ReloadBypassingCache},
    {Left, kAlt, Scope::Window, Back},
    {Right, kAlt, Scope::Window, Forward},
    {BrowserBack, kNone, Scope::Window, Back},
    {BrowserForward, kNone, Scope::Window, Forward},
    {MouseBack, std::nullopt, Scope::Window, Back},
    {MouseForward, std::nullopt, Scope::Window, Forward},
    {P, kCtrl, Scope::Window, Print},
    {F, kCtrl, Scope::Window, Find},
    {F3, kNone, Scope::Window, FindNext},
    {F3, kShift, Scope::Window, FindPrevious},
    {G, kCtrl, Scope::Window, FindNext},
    {G, kCtrlShift, Scope::Window, FindPrevious},
    {Enter, kNone, Scope::FindBar, FindNext},
    {Enter, kShift, Scope::FindBar, FindPrevious},
    {Escape, kNone, Scope::FindBar, CloseFind},
    // A page that leaves Escape alone lets it close the bar, as the bar's own field does.
    {Escape, kNone, Scope::FindBarShown, CloseFind},
};

bool applies(Scope scope, KeyFocus focus, bool findBarOpen) {
    switch (scope) {
        case Scope::Window: return true;
        case Scope::FindBar: return focus == KeyFocus::FindBar;
        case Scope::FindBarShown: return findBarOpen;
    }
    return false;
}

}  // namespace

BrowserAction browserKeyAction(const KeyPress& press, KeyFocus focus, bool findBarOpen) {
    for (const Row& row : kRows) {
        if (row.key != press.key || (row.modifiers && *row.modifiers != press.modifiers)) continue;
        if (applies(row.scope, focus, findBarOpen)) return row.action;
    }
    return BrowserAction::None;
}

}  // namespace wvs
