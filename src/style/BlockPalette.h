#pragma once

#include "style/AdaptiveColor.h"

#include <QList>
#include <QString>

namespace hourlet::style {

// The 12 block colours, made once on first use and shared.
const QList<AdaptiveColor>& blockPalette();

// The palette entry a colour index selects: ((i mod 12) + 12) mod 12, so every integer,
// negative ones included, lands in range.
qsizetype paletteIndex(qint64 colorIndex);
const AdaptiveColor& paletteColor(qint64 colorIndex);

// Index of a project's colour: a wrapping 64-bit hash of the key's UTF-8 bytes, h = (h + b) * 31,
// whose magnitude modulo 12 picks the entry. Stable across runs and machines.
qsizetype projectColorIndex(const QString& key);
const AdaptiveColor& projectColor(const QString& key);

// The colour of the dot before a project header.
const AdaptiveColor& neutralProjectColor();

} // namespace hourlet::style
