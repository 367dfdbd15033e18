/*
 * Edits the engine's context menu just before it shows. Items that open an address stay only if
 * the navigation rule would allow it as a top-level page. Download items are replaced in place by
 * ones that end in saveAs, or dropped when mayDownload refuses the address. Items with other stock
 * actions are left as they are.
 */
#include "context_menu.hpp"

#include <string>
#include <vector>

#include "downloads.hpp"
#include "gobject_ptr.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/navigation_rule.hpp"

namespace wvs::gtk {
namespace {

const NavigationRule& windowRule() {
    static const NavigationRule rule(kSchemeLocalOrigin.origin);
    return rule;
}

// A null address counts as not allowed, so the rule is never asked about one.
bool opensInAWindow(const char* uri) {
    return uri && windowRule().allows(NavigationRequest{uri, NavigationTarget::TopLevel});
}

// The item that takes the engine's own download's place: the same address, saved where the user says.
WebKitContextMenuItem* saveAsItem(WebKitWebView* view, const char* label, const char* address) {
    // The handler is bound to the view's lifetime: GLib disconnects it when the view is finalized,
    // so an activation after that cannot reach a dead view.
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("save-as", G_VARIANT_TYPE_STRING));
    g_signal_connect_object(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer data) {
                                guardedCallback([&] { saveAs(WEBKIT_WEB_VIEW(data), g_variant_get_string(target, nullptr)); });
                            }),
                            view, GConnectFlags{});
    // The address travels as the action's target, a string as the action's parameter type demands.
    // The variant holds its own copy, so it does not depend on the hit test result that lent the
    // pointer.
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, g_variant_new_string(address));
}

gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            const char* link = webkit_hit_test_result_get_link_uri(hit);
            const char* image = webkit_hit_test_result_get_image_uri(hit);
            const char* media = webkit_hit_test_result_get_media_uri(hit);
            // Walked from a copy: items are removed and replaced on the way.
            std::vector<WebKitContextMenuItem*> items;
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
                items.push_back(WEBKIT_CONTEXT_MENU_ITEM(item->data));
            for (WebKitContextMenuItem* item : items) {
                const char* opened = nullptr;
                const char* saved = nullptr;
                const char* label = nullptr;
                switch (webkit_context_menu_item_get_stock_action(item)) {
                    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
                    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: opened = link; break;
                    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: opened = image; break;
                    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
                    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: opened = media; break;
                    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
                        saved = link;
                        label = "Save Link As\u2026";
                        break;
                    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
                        saved = image;
                        label = "Save Image As\u2026";
                        break;
                    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
                        saved = media;
                        label = "Save Video As\u2026";
                        break;
                    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
                        saved = media;
                        label = "Save Audio As\u2026";
                        break;
                    // Leaves the switch and moves on to the next menu item.
                    default: continue;
                }
                if (opened) {
                    if (!opensInAWindow(opened)) webkit_context_menu_remove(menu, item);
                    continue;
                }
                // An open action whose address is null also lands here: opened and saved are then
                // both null, and the item is removed.
                if (!saved || !mayDownload(saved)) {
                    webkit_context_menu_remove(menu, item);
                    continue;
                }
                // The index is looked up afresh because earlier removals shift it, and before this
                // item is removed, since g_list_index gives -1 for an absent one. With the item at
                // 3, the new one goes in at 3, the old one moves to 4 and is then removed, so the
                // order holds.
                const gint position = g_list_index(webkit_context_menu_get_items(menu), item);
                webkit_context_menu_insert(menu, saveAsItem(view, label, saved), position);
                webkit_context_menu_remove(menu, item);
            }
            return FALSE;  // the menu shows, as changed
        },
        gboolean{FALSE});
}

}  // namespace

void watchContextMenu(WebKitWebView* view) { g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr); }

}  // namespace wvs::gtk
