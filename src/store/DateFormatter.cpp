/*
 * Builds zero-padded year-month-day keys. A moment is converted to local time first, so its key
 * names the user's calendar day.
 */
#include "store/DateFormatter.h"

namespace hourlet::store {

QString DateFormatter::string(const QDateTime& moment) const
{
    return string(moment.toLocalTime().date());
}

QString DateFormatter::string(const QDate& day) const
{
    const QChar zero(u'0');
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, zero)
        .arg(day.month(), 2, 10, zero)
        .arg(day.day(), 2, 10, zero);
}

} // namespace hourlet::store
