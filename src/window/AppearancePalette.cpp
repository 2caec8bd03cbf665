/*
 * Builds the application palette for a chosen appearance. paletteForAppearance picks the light
 * palette, the dark palette, or a default-constructed QPalette when automatic mode meets a desktop
 * with no preference. applyAppearance installs that pick for the whole application. Both fixed
 * palettes are built once, on their first call, and kept in function-local statics.
 */
#include "window/AppearancePalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace hourlet::window {

namespace {

// Gives a role one color in active and inactive windows, so a window that loses focus keeps its
// look, and a separate color for disabled widgets.
void setBoth(QPalette& palette, QPalette::ColorRole role, const QColor& active, const QColor& disabled)
{
    palette.setColor(QPalette::Active, role, active);
    palette.setColor(QPalette::Inactive, role, active);
    palette.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

QPalette lightPalette()
{
    // Fusion's own palette is the light one the toolkit draws best.
    static const QPalette palette = [] {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        // Without the Fusion style, the palette is derived from a single light gray window color.
        QPalette p = fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
        // Every role counts as set, so the palette replaces the desktop's instead of filling gaps.
        p.setResolveMask(~QPalette::ResolveMask(0));
        return p;
    }();
    return palette;
}

QPalette darkPalette()
{
    static const QPalette palette = [] {
        const QColor window(44, 44, 46);
        const QColor base(30, 30, 31);
        const QColor text(235, 235, 240);
        const QColor disabledText(120, 120, 125);
        const QColor button(58, 58, 60);
        const QColor highlight(10, 132, 255);
        // Each role below is set in the active, inactive and disabled groups. Disabled text roles
        // take disabledText, and disabled input and button backgrounds take the window color so
        // they blend into the window around them.
        QPalette p;
        setBoth(p, QPalette::Window, window, window);
        setBoth(p, QPalette::WindowText, text, disabledText);
        setBoth(p, QPalette::Base, base, window);
        setBoth(p, QPalette::AlternateBase, QColor(50, 50, 52), window);
        setBoth(p, QPalette::ToolTipBase, QColor(60, 60, 62), QColor(60, 60, 62));
        setBoth(p, QPalette::ToolTipText, text, disabledText);
        setBoth(p, QPalette::PlaceholderText, QColor(140, 140, 145), disabledText);
        setBoth(p, QPalette::Text, text, disabledText);
        setBoth(p, QPalette::Button, button, window);
        setBoth(p, QPalette::ButtonText, text, disabledText);
        setBoth(p, QPalette::BrightText, QColor(255, 69, 58), QColor(255, 69, 58));
        setBoth(p, QPalette::Light, QColor(80, 80, 82), QColor(80, 80, 82));
        setBoth(p, QPalette::Midlight, QColor(66, 66, 68), QColor(66, 66, 68));
        setBoth(p, QPalette::Mid, QColor(40, 40, 42), QColor(40, 40, 42));
        setBoth(p, QPalette::Dark, QColor(24, 24, 25), QColor(24, 24, 25));
        setBoth(p, QPalette::Shadow, QColor(0, 0, 0), QColor(0, 0, 0));
        setBoth(p, QPalette::Highlight, highlight, QColor(70, 70, 72));
        setBoth(p, QPalette::HighlightedText, QColor(255, 255, 255), disabledText);
        setBoth(p, QPalette::Link, QColor(64, 156, 255), QColor(64, 156, 255));
        setBoth(p, QPalette::LinkVisited, QColor(191, 90, 242), QColor(191, 90, 242));
        return p;
    }();
    return palette;
}

QPalette paletteForAppearance(state::AppearanceMode mode, platform::ColorSchemePreference desktop)
{
    switch (mode) {
    case state::AppearanceMode::light:
        return lightPalette();
    case state::AppearanceMode::automatic:
        switch (desktop) {
        case platform::ColorSchemePreference::dark:
            return darkPalette();
        case platform::ColorSchemePreference::light:
            return lightPalette();
        case platform::ColorSchemePreference::none:
            break;
        }
        // Automatic mode with no desktop preference returns a default-constructed palette, which
        // leaves the toolkit's own default colors in place.
        return QPalette();
    case state::AppearanceMode::dark:
        break;
    }
    // Explicit dark mode ends here with the dark palette, as does any mode value the switch does
    // not list.
    return darkPalette();
}

void applyAppearance(state::AppearanceMode mode, platform::ColorSchemePreference desktop)
{
    // Setting the application palette reaches every widget that has not set a palette of its own.
    QApplication::setPalette(paletteForAppearance(mode, desktop));
}

} // namespace hourlet::window
