/*
 * Describes windows as plain values that can be filled in and passed around before a window
 * exists. Text for a window's destination is sorted into one of three address types, kept in the
 * definition, and turned back into text by initialAddress once the backend's local origin is
 * known. An empty optional means the definition states nothing, which differs from a stated false
 * or zero, and leaves the choice to the reading code, as the theme functions do with theme and
 * backgroundColor. The structs check nothing themselves.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "webview_shell/centering.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"

namespace wvs {

// Where a web view goes first. Text is classified like this: an absolute http(s) address is
// external, any other absolute address is handed to the shell's scheme handling, and text that is
// not an address is the path of a page served from the program's own content.
struct ExternalAddress {
    Url url;
    friend bool operator==(const ExternalAddress&, const ExternalAddress&) = default;
};
// Equality compares the path as written: "/a.html" and "a.html" are unequal here, although
// initialAddress drops the leading slash and takes both to the same page.
struct LocalPageAddress {
    std::string path;
    friend bool operator==(const LocalPageAddress&, const LocalPageAddress&) = default;
};
// Holds the same member as ExternalAddress; the separate type is what records the classification.
// A file: address lands here, since only http and https count as external.
struct CustomSchemeAddress {
    Url url;
    friend bool operator==(const CustomSchemeAddress&, const CustomSchemeAddress&) = default;
};
using WindowAddress = std::variant<ExternalAddress, LocalPageAddress, CustomSchemeAddress>;

// There is no error result: text that is not an address becomes a page path. "example.com/a" has
// no scheme, so it is taken as a local page, not a web site.
WindowAddress classifyWindowAddress(std::string_view text);
// Where a window's web view goes first: an external or custom-scheme address as it is, a local page
// at `localOrigin` (the backend's) under its path, leading slashes dropped.
std::string initialAddress(const WindowAddress& address, const PrivateOrigin& localOrigin);

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
using OverflowGuard = std::variant<bool, OverflowMargin>;

// Alpha defaults to 0, so Rgba8{0x20, 0x20, 0x20} is fully transparent; an opaque colour must give
// 0xFF as its fourth value.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Equality respects the order of the effect names, so the same names listed in another order make
// a different value.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Rgba8> color;
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// "Follow the desktop" is expressed by an empty optional, not by an enumerator. The numbering
// differs from ColorSchemePreference, where 0 is NoPreference and 1 is Dark, so convert by name
// and never by cast.
enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// One window created by the shell, described before it exists. Members are in declaration order of
// the window's settings; sizes and positions are logical pixels.
struct WindowDefinition {
    // The struct is an aggregate: designated initialisers must follow this member order, and
    // positional ones depend on it.
    std::string label;                                      // 1
    // This also bears on the theme: requestedTheme looks at the first window created at start.
    bool createAtStart = true;                              // 2
    WindowAddress address = LocalPageAddress{"index.html"}; // 3
    std::optional<std::string> userAgent;                   // 4
    bool dragDropHandling = true;                           // 5
    bool center = false;                                    // 6
    std::optional<double> x;                                // 7
    std::optional<double> y;                                // 8
    double width = 800;                                     // 9
    double height = 600;                                    // 10
    // sizeLimits passes these four by position, so its order must stay in step with that of
    // SizeLimits.
    std::optional<double> minWidth;                         // 11
    std::optional<double> minHeight;                        // 12
    std::optional<double> maxWidth;                         // 13
    std::optional<double> maxHeight;                        // 14
    // Testing the optional only tells whether a guard was stated; a stored false still tests true,
    // so look inside the variant too.
    std::optional<OverflowGuard> preventOverflow;           // 15
    bool resizable = true;                                  // 16
    bool maximizable = true;                                // 17
    bool minimizable = true;                                // 18
    bool closable = true;                                   // 19
    std::string title;                                      // 20
    bool fullscreen = false;                                // 21
    bool focus = true;                                      // 22
    bool focusable = true;                                  // 23
    bool transparent = false;                               // 24
    bool maximized = false;                                 // 25
    bool visible = true;                                    // 26
    bool decorations = true;                                // 27
    bool alwaysOnBottom = false;                            // 28
    bool alwaysOnTop = false;                               // 29
    bool visibleOnAllWorkspaces = false;                    // 30
    bool contentProtected = false;                          // 31
    bool skipTaskbar = false;                               // 32
    std::optional<std::string> windowClassName;             // 33
    // Wins over the desktop's preference, but for the whole process, so a later window's differing
    // value does not give it its own look.
    std::optional<Theme> theme;                             // 34
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;   // 35
    std::optional<LogicalPosition> macWindowButtonPosition; // 36
    bool hiddenTitle = false;                               // 37
    bool acceptFirstMouse = false;                          // 38
    std::optional<std::string> tabbingIdentifier;           // 39
    std::optional<std::string> additionalBrowserArgs;       // 40
    bool shadow = true;                                     // 41
    std::optional<WindowEffects> windowEffects;             // 42
    bool incognito = false;                                 // 43
    std::optional<std::string> parent;                      // 44
    std::optional<Url> proxyUrl;                            // 45
    bool zoomHotkeysEnabled = false;                        // 46
    bool browserExtensionsEnabled = false;                  // 47
    bool useHttpsScheme = false;                            // 48
    // Has three states: unstated, off and on. Read the inner value, because an optional holding
    // false converts to true.
    std::optional<bool> devtools;                           // 49
    // When empty, viewBackground uses the theme's colour. Partial alpha is not kept there: 0x80
    // becomes 0xFF, and only 0 stays transparent.
    std::optional<Rgba8> backgroundColor;                   // 50
    std::optional<BackgroundThrottling> backgroundThrottling; // 51
    bool javascriptDisabled = false;                        // 52
    bool allowLinkPreview = true;                           // 53
    bool disableInputAccessoryView = false;                 // 54
    std::optional<std::filesystem::path> dataDirectory;     // 55
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier; // 56
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default; // 57
    std::optional<std::string> activityName;                // 58
    std::optional<std::string> createdByActivityName;       // 59
    std::optional<std::string> requestedBySceneIdentifier;  // 60
    bool generalAutofillEnabled = true;                     // 61
};

// The window's size limits as its definition gives them.
inline SizeLimits sizeLimits(const WindowDefinition& d) { return {d.minWidth, d.minHeight, d.maxWidth, d.maxHeight}; }

}  // namespace wvs
