#include "platform/DateFormatting.h"

#include <QCollator>
#include <QLocale>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace hourlet::platform {

namespace {

icu::Locale currentIcuLocale()
{
    return icu::Locale(QLocale().name().toUtf8().constData());
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

const icu::SimpleDateFormat* monthDayFormatter()
{
    static const std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"MMM d"), currentIcuLocale(), status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::SimpleDateFormat>();
        // Given local wall-clock times as if they were UTC (below), so the day printed is the
        // day in Qt's local time zone whatever ICU takes the zone to be.
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        return made;
    }();
    return formatter.get();
}

const icu::RelativeDateTimeFormatter* relativeFormatter()
{
    static const std::unique_ptr<icu::RelativeDateTimeFormatter> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            currentIcuLocale(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RelativeDateTimeFormatter>();
        return made;
    }();
    return formatter.get();
}

// Whole calendar months from one day to another, toward the later one.
int wholeMonthsBetween(const QDate& from, const QDate& to)
{
    int months = (to.year() - from.year()) * 12 + (to.month() - from.month());
    if (to >= from) {
        while (months > 0 && from.addMonths(months) > to)
            --months;
    } else {
        while (months < 0 && from.addMonths(months) < to)
            ++months;
    }
    return months;
}

} // namespace

QString formatMonthDay(const QDateTime& moment)
{
    const icu::SimpleDateFormat* formatter = monthDayFormatter();
    if (!formatter)
        return QLocale().toString(moment.date(), QStringLiteral("MMM d"));
    const QDateTime local = moment.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString text;
    formatter->format(UDate(wall.toMSecsSinceEpoch()), text);
    return toQString(text);
}

QString formatRelativeDays(const QDate& from, const QDate& to)
{
    const int months = wholeMonthsBetween(from, to);
    const qint64 restDays = from.addMonths(months).daysTo(to);
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_DAY;
    if (months / 12 != 0) {
        amount = months / 12;
        unit = UDAT_REL_UNIT_YEAR;
    } else if (months != 0) {
        amount = months;
        unit = UDAT_REL_UNIT_MONTH;
    } else if (restDays / 7 != 0) {
        amount = double(restDays / 7);
        unit = UDAT_REL_UNIT_WEEK;
    } else {
        amount = double(restDays);
    }
    const icu::RelativeDateTimeFormatter* formatter = relativeFormatter();
    if (!formatter)
        return QString::number(amount);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    formatter->formatNumeric(amount, unit, text, status);
    if (U_FAILURE(status))
        return QString::number(amount);
    return toQString(text);
}

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    static thread_local const QCollator collator = [] {
        QCollator made{QLocale()};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b);
}

} // namespace hourlet::platform
