#pragma once

#include "app/state/AppearanceMode.h"

#include <QPalette>

namespace hourlet::app {

// The palettes the appearance setting installs on the whole application, so every window
// changes together.
QPalette lightPalette();
QPalette darkPalette();

// The palette for a mode: light or dark; for auto an empty palette, which hands the choice back
// to the desktop's own palette.
QPalette paletteForAppearance(AppearanceMode mode);

// Installs the mode's palette on the application.
void applyAppearance(AppearanceMode mode);

} // namespace hourlet::app
