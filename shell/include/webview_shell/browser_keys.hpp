#pragma once

namespace wvs {

// The keys and mouse buttons a browser window gives a meaning to, named by what they are on the
// keyboard (letters by their Latin letter, whatever the layout), not by a toolkit's codes.
enum class BrowserKey {
    F3,
    F5,
    F,
    G,
    P,
    R,
    Left,
    Right,
    Enter,
    Escape,
    BrowserBack,     // the keyboard's own Back and Forward keys
    BrowserForward,
    MouseBack,       // the mouse's side buttons
    MouseForward,
    Other,
};

// Logo keys (Super, Meta, Hyper) count as one: the desktop keeps most of their chords.
struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool logo = false;

    bool operator==(const KeyModifiers&) const = default;
};

struct KeyPress {
    BrowserKey key = BrowserKey::Other;
    KeyModifiers modifiers;
};

// Where the keyboard focus is in the window.
enum class KeyFocus {
    Page,
    FindBar,
};

enum class BrowserAction {
    None,
    Reload,
    ReloadBypassingCache,
    Back,
    Forward,
    Print,
    Find,          // opens the find bar, or focuses it with its text selected
    FindNext,      // opens the bar first when it is closed
    FindPrevious,
    CloseFind,     // closes the bar and clears the highlighted matches
};

// What a key means in a browser window, the same as the engine's own browser keys on Windows
// (reload, back and forward, find, print); zoom keys mean nothing. A page that handles a key
// itself keeps it: the backend asks only about keys the page left alone.
// `findBarOpen`: the find bar is shown, focused or not.
BrowserAction browserKeyAction(const KeyPress& press, KeyFocus focus, bool findBarOpen);

}  // namespace wvs
