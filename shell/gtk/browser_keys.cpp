#include "browser_keys.hpp"

#include <memory>

#include "find_bar.hpp"
#include "gobject_ptr.hpp"
#include "page_dialogs.hpp"
#include "print_dialog.hpp"
#include "webview_shell/browser_keys.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kKeysKey = "wvs-browser-keys";

gboolean onFieldKey(GtkWidget*, GdkEventKey* event, gpointer box);

// Owned by the box that holds the find bar and the page; the handlers on the window and the view
// are connected for the box's life.
struct BrowserKeys {
    GtkWindow* window;
    WebKitWebView* view;
    GtkWidget* box;
    FindBar* find = nullptr;  // made at the first search (not at start); owned by its widget in the box

    bool findBarOpen() const { return find && find->isOpen(); }

    FindBar& findBar() {
        if (!find) {
            find = &FindBar::create(view);
            gtk_box_pack_start(GTK_BOX(box), find->widget(), FALSE, FALSE, 0);
            gtk_box_reorder_child(GTK_BOX(box), find->widget(), 0);
            gtk_widget_show_all(find->widget());
            g_signal_connect_object(find->field(), "key-press-event", G_CALLBACK(onFieldKey), box, GConnectFlags{});
        }
        return *find;
    }
};

BrowserKeys* keysOf(gpointer box) { return findKept<BrowserKeys>(box, kKeysKey); }

BrowserKey keyFor(guint keyval) {
    switch (keyval) {
        case GDK_KEY_F3: return BrowserKey::F3;
        case GDK_KEY_F5: return BrowserKey::F5;
        case GDK_KEY_f: return BrowserKey::F;
        case GDK_KEY_g: return BrowserKey::G;
        case GDK_KEY_p: return BrowserKey::P;
        case GDK_KEY_r: return BrowserKey::R;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: return BrowserKey::Left;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: return BrowserKey::Right;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: return BrowserKey::Enter;
        case GDK_KEY_Escape: return BrowserKey::Escape;
        case GDK_KEY_Back: return BrowserKey::BrowserBack;
        case GDK_KEY_Forward: return BrowserKey::BrowserForward;
        default: return BrowserKey::Other;
    }
}

// On a layout without Latin letters (Cyrillic, Greek ...) Ctrl+R is the key that is R on the
// layout's Latin group, as in browsers.
BrowserKey latinKeyFor(const GdkEventKey* event) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    for (gint group = 0; group < 4; ++group) {
        guint keyval = 0;
        if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType{}, group, &keyval,
                                                nullptr, nullptr, nullptr) &&
            keyval < 0x80)
            return keyFor(gdk_keyval_to_lower(keyval));
    }
    return BrowserKey::Other;
}

KeyPress translate(const GdkEventKey* event) {
    const guint keyval = gdk_keyval_to_lower(event->keyval);
    BrowserKey key = keyFor(keyval);
    // Only a key that gives no Latin character is looked up on another group: on Dvorak or AZERTY
    // the letter is the one the layout types.
    if (key == BrowserKey::Other && gdk_keyval_to_unicode(keyval) >= 0x80) key = latinKeyFor(event);
    // Num Lock, Caps Lock and the third-level shift (AltGr) say nothing about a chord; X11 reports
    // the logo keys as Mod4, Wayland as Super.
    const guint state = event->state;
    return KeyPress{key, KeyModifiers{.ctrl = (state & GDK_CONTROL_MASK) != 0,
                                      .shift = (state & GDK_SHIFT_MASK) != 0,
                                      .alt = (state & GDK_MOD1_MASK) != 0,
                                      .logo = (state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_MOD4_MASK)) != 0}};
}

KeyFocus focusOf(const BrowserKeys& keys) {
    if (!keys.find) return KeyFocus::Page;
    GtkWidget* focus = gtk_window_get_focus(keys.window);
    GtkWidget* bar = keys.find->widget();
    return focus && (focus == bar || gtk_widget_is_ancestor(focus, bar)) ? KeyFocus::FindBar : KeyFocus::Page;
}

bool navigates(BrowserAction action) {
    return action == BrowserAction::Reload || action == BrowserAction::ReloadBypassingCache ||
           action == BrowserAction::Back || action == BrowserAction::Forward;
}

bool act(BrowserKeys& keys, BrowserAction action) {
    WebKitWebView* view = keys.view;
    // A page that waits on its dialog cannot be left until the dialog is answered (page_dialogs.hpp).
    switch (action) {
        case BrowserAction::None: return false;
        case BrowserAction::Reload:
            leavingPage(view);
            webkit_web_view_reload(view);
            return true;
        case BrowserAction::ReloadBypassingCache:
            leavingPage(view);
            webkit_web_view_reload_bypass_cache(view);
            return true;
        case BrowserAction::Back:
            if (webkit_web_view_can_go_back(view)) {
                leavingPage(view);
                webkit_web_view_go_back(view);
            }
            return true;
        case BrowserAction::Forward:
            if (webkit_web_view_can_go_forward(view)) {
                leavingPage(view);
                webkit_web_view_go_forward(view);
            }
            return true;
        case BrowserAction::Print: showPrintDialog(view); return true;
        case BrowserAction::Find: keys.findBar().open(); return true;
        case BrowserAction::FindNext: keys.findBar().next(); return true;
        case BrowserAction::FindPrevious: keys.findBar().previous(); return true;
        case BrowserAction::CloseFind: keys.findBar().close(); return true;
    }
    return false;
}

bool decide(BrowserKeys& keys, const KeyPress& press, KeyFocus focus) {
    return act(keys, browserKeyAction(press, focus, keys.findBarOpen()));
}

bool isArrow(const KeyPress& press) { return press.key == BrowserKey::Left || press.key == BrowserKey::Right; }

// Before the page: the arrow keys, which the engine keeps whether the page wanted them or not; and
// while the page waits on one of its dialogs (it cannot have the keys then), the keys that leave it.
gboolean onKeyBeforePage(GtkWidget*, GdkEventKey* event, gpointer box) {
    return guardedCallback(
        [&]() -> gboolean {
            BrowserKeys* keys = keysOf(box);
            if (!keys) return FALSE;
            const KeyPress press = translate(event);
            if (pageDialogOpen(keys->view)) {
                const BrowserAction action = browserKeyAction(press, KeyFocus::Page, false);
                if (navigates(action)) return act(*keys, action);
            }
            return isArrow(press) && decide(*keys, press, focusOf(*keys));
        },
        gboolean{FALSE});
}

// After the page: the engine sends a key the page did not handle back through the window, where
// the toolkit's own handling has passed on it too.
gboolean onKeyAfterPage(GtkWidget*, GdkEventKey* event, gpointer box) {
    return guardedCallback(
        [&]() -> gboolean {
            BrowserKeys* keys = keysOf(box);
            if (!keys || (keys->find && gtk_window_get_focus(keys->window) == keys->find->field()))
                return FALSE;  // decided there
            const KeyPress press = translate(event);
            return !isArrow(press) && decide(*keys, press, focusOf(*keys));
        },
        gboolean{FALSE});
}

// The find bar's field: its keys are decided before the field types them (Enter, Escape).
gboolean onFieldKey(GtkWidget*, GdkEventKey* event, gpointer box) {
    return guardedCallback(
        [&]() -> gboolean {
            BrowserKeys* keys = keysOf(box);
            return keys && decide(*keys, translate(event), KeyFocus::FindBar);
        },
        gboolean{FALSE});
}

// The side buttons reach a page as a press of no button the page could tell apart; they are the
// window's, press and release alike.
gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer box) {
    return guardedCallback(
        [&]() -> gboolean {
            const BrowserKey key = event->button == 8   ? BrowserKey::MouseBack
                                   : event->button == 9 ? BrowserKey::MouseForward
                                                        : BrowserKey::Other;
            BrowserKeys* keys = keysOf(box);
            if (!keys || key == BrowserKey::Other) return FALSE;
            if (event->type == GDK_BUTTON_PRESS) decide(*keys, KeyPress{key, {}}, focusOf(*keys));
            return TRUE;
        },
        gboolean{FALSE});
}

// A page's window.print(): the page waits for the dialog's answer.
gboolean onPrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            printForPage(view, operation);
            return TRUE;
        },
        gboolean{TRUE});  // no print rather than the engine's own dialog
}

}  // namespace

GtkWidget* withBrowserKeys(GtkWindow* window, WebKitWebView* view, GtkWidget* page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
    gtk_widget_show_all(box);
    auto keys = std::make_unique<BrowserKeys>(window, view, box);
    // The view finds them too, while the box lives (actOnNavigationKey).
    keepOn(view, kKeysKey, std::make_unique<WeakObject>(box));
    keepOn(box, kKeysKey, std::move(keys));

    g_signal_connect_object(window, "key-press-event", G_CALLBACK(onKeyBeforePage), box, GConnectFlags{});
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(onKeyAfterPage), box, G_CONNECT_AFTER);
    g_signal_connect_object(view, "button-press-event", G_CALLBACK(onButton), box, GConnectFlags{});
    g_signal_connect_object(view, "button-release-event", G_CALLBACK(onButton), box, GConnectFlags{});
    g_signal_connect_object(view, "print", G_CALLBACK(onPrint), box, GConnectFlags{});
    return box;
}

bool actOnNavigationKey(WebKitWebView* view, GdkEventKey* event) {
    auto* weak = findKept<WeakObject>(view, kKeysKey);
    auto box = weak ? weak->get() : GObjectPtr<GObject>();
    BrowserKeys* keys = box ? keysOf(box.get()) : nullptr;
    if (!keys) return false;
    const BrowserAction action = browserKeyAction(translate(event), KeyFocus::Page, false);
    return navigates(action) && act(*keys, action);
}

}  // namespace wvs::gtk
