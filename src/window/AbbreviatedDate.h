#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace hourlet::window {

// A day in the locale's abbreviated date style without time of day: "Dec 13, 2026" in US
// English, "13.12.2026" in German.
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());

} // namespace hourlet::window
