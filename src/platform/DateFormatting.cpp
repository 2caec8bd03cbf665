/*
 * Formats dates and compares titles in the current locale through ICU, with a Qt fallback wherever
 * an ICU object cannot be made. Each ICU formatter or collator is cached per thread by
 * ForCurrentLocale, which reads Qt's default locale on every call and rebuilds the object when the
 * locale name differs from the one it was made for. formatRelativeDays counts whole calendar
 * months first, then picks the largest non-zero unit and passes a signed amount to ICU's numeric
 * relative formatter. The compare and the sort key share one collator, so they order texts alike.
 */
#include "platform/DateFormatting.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace hourlet::platform {

namespace {

// ICU's name of the current locale. Qt's "C" locale is ICU's POSIX English, not an unknown
// language whose plural rules would give "in 1 days".
std::string currentLocaleName()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return "en_US_POSIX";
    return locale.name().toStdString();
}

QString toQString(const icu::UnicodeString& text)
{
    // Both types hold UTF-16, so the buffer is read as QChar directly and the length counts UTF-16
    // units.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// An ICU object made for the current locale, made again when the locale has changed since.
// One per thread, as ICU's formatters and collators are not to be shared between threads.
template<class T>
class ForCurrentLocale {
public:
    template<class Make>
    const T* get(Make make)
    {
        std::string name = currentLocaleName();
        // make may return null; that null is cached too (m_made is set), so a failing locale is
        // not retried on every call, only after the locale changes.
        if (!m_made || name != m_localeName) {
            m_object = make(icu::Locale(name.c_str()));
            m_localeName = std::move(name);
            m_made = true;
        }
        return m_object.get();
    }

private:
    std::unique_ptr<T> m_object;
    std::string m_localeName;
    bool m_made = false;
};

const icu::SimpleDateFormat* monthDayFormatter()
{
    // Each thread gets its own cache, so no ICU object is used from two threads.
    thread_local ForCurrentLocale<icu::SimpleDateFormat> formatter;
    return formatter.get([](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"MMM d"), locale, status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::SimpleDateFormat>();
        // Given local wall-clock times as if they were UTC (below), so the day printed is the
        // day in Qt's local time zone whatever ICU takes the zone to be.
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        return made;
    });
}

const icu::RelativeDateTimeFormatter* relativeFormatter()
{
    thread_local ForCurrentLocale<icu::RelativeDateTimeFormatter> formatter;
    return formatter.get([](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        // A null number format lets ICU pick the locale's default; the short style gives the
        // abbreviated units such as "wk." and "mo.".
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RelativeDateTimeFormatter>();
        return made;
    });
}

// Case is ignored, accents are not.
const icu::Collator* titleCollator()
{
    thread_local ForCurrentLocale<icu::Collator> collator;
    return collator.get([](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made)
            return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    });
}

// Whole calendar months from one day to another, toward the later one.
int wholeMonthsBetween(const QDate& from, const QDate& to)
{
    // Starts from the plain month difference and steps back while it overshoots. Example: 15 March
    // to 10 April gives 1, but 15 April is after 10 April, so 0. Backward, 10 April to 15 March
    // gives -1, but 10 March is before 15 March, so 0.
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
    // Falls back to Qt's own formatting with the same pattern.
    if (!formatter)
        return QLocale().toString(moment.date(), QStringLiteral("MMM d"));
    // The local wall-clock fields are relabelled as UTC so the UTC-zoned formatter prints them
    // unchanged: 23:30 on 3 March local stays 3 March.
    const QDateTime local = moment.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString text;
    formatter->format(UDate(wall.toMSecsSinceEpoch()), text);
    return toQString(text);
}

QString formatRelativeDays(const QDate& from, const QDate& to)
{
    const int months = wholeMonthsBetween(from, to);
    // The days left after the whole months, with the same sign; they only matter when the month
    // count is zero.
    const qint64 restDays = from.addMonths(months).daysTo(to);
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_DAY;
    // Integer division truncates toward zero: 14 months gives 1 year, 11 months stays in months,
    // and -14 months gives -1 year, which the formatter writes as past.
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
    // Without a formatter only the bare number is returned, without its unit or direction.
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
    const icu::Collator* collator = titleCollator();
    if (!collator)
        return QString::compare(a, b, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    // The collator's less, equal and greater results are -1, 0 and 1, so the int carries the sign
    // callers expect.
    const UCollationResult result =
        collator->compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                          reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), status);
    return int(result);
}

QByteArray localizedCaseInsensitiveSortKey(const QString& text)
{
    const icu::Collator* collator = titleCollator();
    // Without a collator the key is the case-folded text as UTF-8 bytes.
    if (!collator)
        return text.toCaseFolded().toUtf8();
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    // A first guess of four bytes per UTF-16 unit plus 16. getSortKey reports the full length it
    // needs even when the buffer is too small, so a longer key is made again at exactly that size.
    QByteArray key(qsizetype(text.size()) * 4 + 16, Qt::Uninitialized);
    int32_t length = collator->getSortKey(chars, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()),
                                          int32_t(key.size()));
    if (length > key.size()) {
        key.resize(length);
        length = collator->getSortKey(chars, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // Trims the buffer to the key ICU wrote, whose reported length includes its terminating zero
    // byte.
    key.resize(length);
    return key;
}

} // namespace hourlet::platform
