#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace hourlet::platform {

// The icon for one of the program's symbol names ("folder", "star.fill", "chevron.left",
// "xmark.circle.fill", ...): the desktop theme's icon when the theme has one, else the program's
// own drawing, so every symbol shows on a machine without an icon theme.
QIcon symbolIcon(const QString& symbolName);

// The program's own drawing of the symbol alone, never the theme's; null for an unknown name.
QIcon bundledSymbolIcon(const QString& symbolName);

// Every symbol name the program draws itself.
QStringList bundledSymbolNames();

// The symbol as a one-colour image of the given size in device-independent pixels, the way a
// label shows a symbol in its text colour. Uses the program's own drawing, so the shape and
// colour are the same on every desktop.
QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace hourlet::platform
