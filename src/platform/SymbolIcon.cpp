#include "platform/SymbolIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>

namespace hourlet::platform {

namespace {

QString bundledPath(const QString& symbolName)
{
    return QStringLiteral(":/symbols/%1.svg").arg(symbolName);
}

} // namespace

QIcon bundledSymbolIcon(const QString& symbolName)
{
    // One icon per symbol for the program's life: an icon reads and parses its drawing when it
    // is made, and keeps what it renders; the summary bar asks for its symbols at every change.
    static QHash<QString, QIcon> icons;
    if (const auto found = icons.constFind(symbolName); found != icons.cend())
        return *found;
    const QString path = bundledPath(symbolName);
    // A name is one file of the symbol folder, never a path into the rest of the resources.
    if (symbolName.isEmpty() || symbolName.contains(u'/') || !QFileInfo::exists(path))
        return {};
    return *icons.insert(symbolName, QIcon(path));
}

QStringList bundledSymbolNames()
{
    QStringList names;
    const auto files = QDir(QStringLiteral(":/symbols")).entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files)
        names.append(file.completeBaseName());
    return names;
}

QIcon symbolIcon(const QString& symbolName)
{
    // Freedesktop names for the symbols a theme is likely to have; the rest are always ours.
    static const QHash<QString, QString> themeNames = {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
    };
    const QIcon fallback = bundledSymbolIcon(symbolName);
    const auto themeName = themeNames.constFind(symbolName);
    if (themeName == themeNames.constEnd())
        return fallback;
    return QIcon::fromTheme(*themeName, fallback);
}

QPixmap symbolPixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio)
{
    const QIcon icon = bundledSymbolIcon(symbolName);
    if (icon.isNull() || size <= 0)
        return {};
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (pixmap.isNull())
        return {};
    // The drawing is black on transparent: keep its coverage and paint the colour through it.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace hourlet::platform
