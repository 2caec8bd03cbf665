#pragma once

#include <QUrl>

namespace hourlet::window::WebPages {

// The maker's pages the program links to.
inline QUrl userGuide()
{
    return QUrl(QStringLiteral("https://dayslab.example/hourlet/guide"));
}

inline QUrl privacyPolicy()
{
    return QUrl(QStringLiteral("https://dayslab.example/hourlet/privacy"));
}

// The product page of Things 3 on its maker's site.
inline QUrl things3ProductPage()
{
    return QUrl(QStringLiteral("https://culturedcode.com/things/"));
}

} // namespace hourlet::window::WebPages
