#pragma once

#include <QDateTime>
#include <QString>

namespace hourlet::store {

// Makes day keys: the local calendar date of a moment as "yyyy-MM-dd", Gregorian, with ASCII
// digits whatever the user's language. Keys of fixed width sort in date order as text.
class DateFormatter {
public:
    QString string(const QDateTime& moment) const;
    QString string(const QDate& day) const;
};

} // namespace hourlet::store
