#include "platform/SymbolIcon.h"

#include <QHash>

namespace hourlet::platform {

QIcon symbolIcon(const QString& symbolName)
{
    static const QHash<QString, QString> themeNames = {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
    };
    return QIcon::fromTheme(themeNames.value(symbolName, symbolName));
}

} // namespace hourlet::platform
