#pragma once

#include "state/AppearanceMode.h"
#include "platform/DesktopColorScheme.h"

#include <QPalette>

namespace hourlet::window {

// The palettes the appearance setting installs on the whole application, so every window
// changes together.
QPalette lightPalette();
QPalette darkPalette();

// The palette for a mode: light or dark; for auto the one the desktop prefers, and without a
// preference an empty palette, which hands the choice back to the desktop's own palette.
QPalette paletteForAppearance(state::AppearanceMode mode,
                              platform::ColorSchemePreference desktop = platform::ColorSchemePreference::none);

// Installs the mode's palette on the application.
void applyAppearance(state::AppearanceMode mode,
                     platform::ColorSchemePreference desktop = platform::ColorSchemePreference::none);

} // namespace hourlet::window
