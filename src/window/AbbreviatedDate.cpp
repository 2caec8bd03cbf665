#include "window/AbbreviatedDate.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace hourlet::window {

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return QLocale(locale).toString(date, QLocale::ShortFormat);
    // Format the day itself, not a moment of it: noon in UTC on that date, shown in UTC, is the
    // same calendar day in every time zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    icu::UnicodeString text;
    format->format(UDate(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace hourlet::window
