/*
 * Reads one field of a cloud record as text, integer or double, giving none when the field is
 * absent or holds another kind. Integers and doubles stand in for each other, but a double becomes
 * an integer only after truncation and only when the result fits qint64.
 */
#include "sync/RecordFieldReading.h"

#include <cmath>

namespace hourlet::sync {

using platform::cloud::Record;
using platform::cloud::RecordValue;

namespace {

// 2^63: the first double beyond the range of qint64.
constexpr double integerLimit = 9223372036854775808.0;

} // namespace

std::optional<QString> readText(const Record& record, const QString& key)
{
    const std::optional<RecordValue> value = record.value(key);
    if (!value)
        return std::nullopt;
    if (const auto* text = std::get_if<QString>(&*value))
        return *text;
    return std::nullopt;
}

std::optional<qint64> readInteger(const Record& record, const QString& key)
{
    const std::optional<RecordValue> value = record.value(key);
    if (!value)
        return std::nullopt;
    if (const auto* integer = std::get_if<qint64>(&*value))
        return *integer;
    if (const auto* number = std::get_if<double>(&*value)) {
        const double truncated = std::trunc(*number);
        // The upper bound is strict because 2^63 itself overflows qint64, while -2^63 fits
        // exactly. For example, 2.9 reads as 2, -1e19 falls below -2^63 and gives none, and NaN
        // fails isfinite.
        if (std::isfinite(truncated) && truncated >= -integerLimit && truncated < integerLimit)
            return static_cast<qint64>(truncated);
    }
    return std::nullopt;
}

std::optional<double> readDouble(const Record& record, const QString& key)
{
    const std::optional<RecordValue> value = record.value(key);
    if (!value)
        return std::nullopt;
    if (const auto* number = std::get_if<double>(&*value))
        return *number;
    // Integers beyond 2^53 round to the nearest double, so 2^53+1 reads as 2^53.
    if (const auto* integer = std::get_if<qint64>(&*value))
        return static_cast<double>(*integer);
    return std::nullopt;
}

} // namespace hourlet::sync
