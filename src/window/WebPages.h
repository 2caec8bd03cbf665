#pragma once

#include <QUrl>

namespace hourlet::window::WebPages {

// The product page of Things 3 on its maker's site.
inline QUrl things3ProductPage()
{
    return QUrl(QStringLiteral("https://culturedcode.com/things/"));
}

} // namespace hourlet::window::WebPages
