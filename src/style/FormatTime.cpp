/*
 * Formats a minute of the day as the locale's short time text, using ICU. Formatters are cached
 * per thread and per locale name. Each formats a fixed reference day in GMT plus the minutes, so
 * the local time zone and daylight saving never shift the label.
 */
#include "style/FormatTime.h"

#include <unicode/udat.h>

#include <QHash>

#include <memory>

namespace hourlet::style {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr UDate referenceDate = 978307200.0 * 1000.0;

struct FormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using Format = std::unique_ptr<UDateFormat, FormatCloser>;

// Opening an ICU formatter costs far more than formatting, and every hour label of the grid
// asks for one; keep one per locale for the thread.
UDateFormat* shortTimeFormat(const QLocale& locale)
{
    // One cache per thread needs no locking; each entry's deleter closes its formatter when the
    // thread's cache is destroyed.
    thread_local QHash<QString, std::shared_ptr<UDateFormat>> formats;
    const QString name = locale.name();
    if (auto found = formats.constFind(name); found != formats.cend())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    static const char16_t gmt[] = u"GMT";
    Format format(udat_open(UDAT_SHORT, UDAT_NONE, name.toUtf8().constData(), gmt, -1, nullptr, 0, &status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    UDateFormat* raw = format.get();
    formats.insert(name, std::shared_ptr<UDateFormat>(format.release(), FormatCloser()));
    return raw;
}

} // namespace

QString formatTime(qint64 minutes, const QLocale& locale)
{
    // Example: -30 % 1440 is -30; adding 1440 gives 1410, which the fallback shows as 23:30.
    qint64 minuteOfDay = minutes % 1440;
    if (minuteOfDay < 0)
        minuteOfDay += 1440;
    const UDate moment = referenceDate + double(minuteOfDay) * 60.0 * 1000.0;

    UDateFormat* format = shortTimeFormat(locale);
    if (!format)
        return QStringLiteral("%1:%2").arg(minuteOfDay / 60, 2, 10, QChar(u'0')).arg(minuteOfDay % 60, 2, 10, QChar(u'0'));
    UChar buffer[64];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(format, moment, buffer, 64, nullptr, &status);
    // A length over the buffer size means the text did not fit, and empty text is returned.
    if (U_FAILURE(status) || length > 64)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace hourlet::style
