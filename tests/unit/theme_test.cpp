/*
 * These tests pin how a theme is settled from what the app definition requests, what the desktop
 * prefers and what the toolkit reports. Two answers are kept apart: the preferred theme, empty
 * when neither definition nor desktop has a say, and the effective one, which also counts the
 * toolkit's state. The first test checks those rules as pure functions, the second feeds changes
 * into a stateful object, and the last two cover where the request comes from and which background
 * colour results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "webview_shell/app_definition.hpp"
#include "webview_shell/theme.hpp"

namespace {

using wvs::ColorSchemePreference;
using wvs::Theme;
using wvs::ThemeFacts;

constexpr auto kDark = Theme::Dark, kLight = Theme::Light;
constexpr auto kNone = ColorSchemePreference::NoPreference;

TEST(Theme, TheDefinitionWinsThenTheDesktopThenTheToolkitAndAForcedDarkLookIsWhatShows) {
    const struct {
        ThemeFacts facts;
        std::optional<Theme> preferred;
        Theme effective;
    } rows[] = {
        // Nothing said anywhere: the toolkit's own light look.
        {{std::nullopt, kNone, false, false}, std::nullopt, kLight},
        {{std::nullopt, kNone, true, false}, std::nullopt, kDark},
        {{std::nullopt, ColorSchemePreference::Dark, false, false}, kDark, kDark},
        // The desktop's preference overrides the toolkit's own.
        {{std::nullopt, ColorSchemePreference::Light, true, false}, kLight, kLight},
        {{std::nullopt, ColorSchemePreference::Dark, false, false}, kDark, kDark},
        // An explicit theme in the definition wins over the desktop.
        {{kLight, ColorSchemePreference::Dark, true, false}, kLight, kLight},
        {{kDark, ColorSchemePreference::Light, false, false}, kDark, kDark},
        // GTK_THEME=Adwaita:dark or a "-dark" theme: dark whatever is preferred, and the query says so.
        {{std::nullopt, ColorSchemePreference::Light, false, true}, kLight, kDark},
        {{kLight, kNone, false, true}, kLight, kDark},
    };
    for (const auto& row : rows) {
        const ThemeFacts& f = row.facts;
        // An absent request prints as -1. The two toolkit flags run together, so "falsetrue" means
        // forced dark without a dark preference.
        SCOPED_TRACE(testing::Message() << "requested " << (f.requested ? int(*f.requested) : -1) << ", desktop "
                                        << int(f.desktop) << ", toolkit " << f.toolkitPrefersDark << f.toolkitForcedDark);
        EXPECT_EQ(wvs::preferredTheme(f), row.preferred);
        EXPECT_EQ(wvs::effectiveTheme(f), row.effective);
    }
}

// What reaches the pages: a change once, never a report that changes nothing.
TEST(Theme, ReportsAChangeOnlyWhenWhatTheUserSeesChanges) {
    // Each call replaces one source's last report and returns whether the effective theme moved,
    // so the order matters. The toolkit must withdraw its dark preference before the desktop goes
    // back to kNone; otherwise that step would turn dark and return true.
    wvs::ProcessTheme theme(std::nullopt);
    EXPECT_EQ(theme.effective(), kLight);
    std::vector<bool> changed;
    changed.push_back(theme.desktopSaid(ColorSchemePreference::Dark));
    changed.push_back(theme.desktopSaid(ColorSchemePreference::Dark));  // the same broadcast again
    changed.push_back(theme.toolkitSaid(true, false));                  // our own preference read back
    changed.push_back(theme.desktopSaid(ColorSchemePreference::Light));
    changed.push_back(theme.toolkitSaid(false, false));
    changed.push_back(theme.desktopSaid(kNone));                        // the toolkit's own: still light
    changed.push_back(theme.toolkitSaid(false, true));                  // a dark theme chosen outside
    EXPECT_EQ(changed, (std::vector<bool>{true, false, false, true, false, false, true}));
    EXPECT_EQ(theme.effective(), kDark);

    // A requested theme outranks the desktop, so a dark report changes neither answer and returns
    // false.
    wvs::ProcessTheme fixed(kLight);
    EXPECT_FALSE(fixed.desktopSaid(ColorSchemePreference::Dark));
    EXPECT_EQ(fixed.preferred(), kLight);
    EXPECT_EQ(fixed.effective(), kLight);
}

TEST(Theme, TheProcessTakesTheThemeOfItsFirstWindowCreatedAtStart) {
    wvs::AppDefinition app;
    EXPECT_EQ(wvs::requestedTheme(app), std::nullopt);
    auto& windows = app.config.app.windows;
    // The first entry spells out std::pair to give the list its element type; the braced entries
    // convert to it.
    for (auto [label, theme] : {std::pair{"later", kLight}, {"main", kDark}, {"other", kLight}}) {
        windows.emplace_back().label = label;
        windows.back().theme = theme;
    }
    // With "later" out of the running, "main" comes first and its dark theme wins over the light
    // one of "other".
    windows[0].createAtStart = false;
    EXPECT_EQ(wvs::requestedTheme(app), kDark);
    // The choice falls on the window, not on the first theme found: "main" without a theme gives
    // no request, although "other" still asks for light.
    app.config.app.windows[1].theme.reset();
    EXPECT_EQ(wvs::requestedTheme(app), std::nullopt);
}

TEST(Theme, TheBackgroundIsTheDefinitionsOrTheThemesAndOpaqueOrTransparent) {
    const struct {
        std::optional<wvs::Rgba8> defined;
        Theme theme;
        wvs::Rgba8 shown;
    } rows[] = {
        {std::nullopt, kLight, {0xFF, 0xFF, 0xFF, 0xFF}},
        {std::nullopt, kDark, {0x20, 0x20, 0x20, 0xFF}},
        {wvs::Rgba8{10, 20, 30, 0xFF}, kDark, {10, 20, 30, 0xFF}},
        {wvs::Rgba8{10, 20, 30, 0}, kLight, {10, 20, 30, 0}},
        // Engines refuse a translucent colour (WebView2: E_INVALIDARG).
        {wvs::Rgba8{10, 20, 30, 0x80}, kLight, {10, 20, 30, 0xFF}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wvs::viewBackground(row.defined, row.theme), row.shown);
    }
}

}  // namespace
