#include "platform/calendar/OccurrenceIndex.h"

#include "platform/calendar/ExpansionBudget.h"
#include "platform/calendar/RecurrenceSet.h"

#include <QSet>

#include <algorithm>

namespace hourlet::platform::calendar {

namespace {

// Wall-clock times shift against absolute ones by at most a day's worth of offset, so a window
// widened by this much finds every floating occurrence that may overlap.
constexpr qint64 floatingSlack = 26 * 3600;

qint64 wallSeconds(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

qint64 monthStart(int month)
{
    const int year = month >= 0 ? month / 12 : (month - 11) / 12;
    return QDate(year, month - year * 12 + 1, 1).startOfDay(Qt::UTC).toSecsSinceEpoch();
}

int monthOf(qint64 key)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(key, Qt::UTC).date();
    return date.year() * 12 + date.month() - 1;
}

} // namespace

OccurrenceIndex::OccurrenceIndex(const IndexedFiles& files) : m_files(files)
{
    for (const IndexedFile& file : m_files) {
        for (const EventSeries& series : *file.series) {
            const quint32 entry = quint32(m_entries.size());
            m_entries.push_back({&series, file.calendar});
            for (const qint64 start : series.starts)
                m_fixed.add(series.base, start, series.duration, entry);
            if (series.recurrence)
                m_recurring.push_back(entry);
        }
    }
    m_fixed.finish();
}

void OccurrenceIndex::prepareMonths(int first, int last, const std::atomic<bool>* cancelled)
{
    for (int month = first; month <= last; ++month) {
        if (cancelled && cancelled->load())
            return;
        this->month(month, cancelled);
    }
}

const OccurrenceTable& OccurrenceIndex::month(int month, const std::atomic<bool>* cancelled) const
{
    const auto known = m_months.find(month);
    if (known != m_months.end())
        return known->second;
    OccurrenceTable table;
    const qint64 from = monthStart(month);
    const qint64 to = monthStart(month + 1);
    std::vector<qint64> starts;
    for (const quint32 entry : m_recurring) {
        const EventSeries& series = *m_entries[entry].series;
        starts.clear();
        ExpansionBudget budget(cancelled);
        // Occurrences begun before the month that last into it belong to it as well.
        series.recurrence->expand(from - series.duration, to, budget, starts);
        for (const qint64 start : starts)
            table.add(series.base, start, series.duration, entry);
    }
    table.finish();
    return m_months.emplace(month, std::move(table)).first->second;
}

QList<Event> OccurrenceIndex::events(const QueryInterval& interval) const
{
    const QueryKeys keys{interval.start.toSecsSinceEpoch(), interval.end.toSecsSinceEpoch(),
                         wallSeconds(interval.start) - floatingSlack, wallSeconds(interval.end) + floatingSlack};
    QList<Event> result;
    auto append = [&](quint32 entry, qint64 start) {
        const Entry& found = m_entries[entry];
        Event event = found.series->occurrence(start, found.calendar);
        if (overlaps(event.startDate, event.endDate, interval))
            result.append(std::move(event));
    };
    m_fixed.visit(keys, append);

    if (!m_recurring.empty()) {
        const int firstMonth = monthOf(std::min(keys.absoluteLow, keys.wallLow));
        const int lastMonth = monthOf(std::max(keys.absoluteHigh, keys.wallHigh));
        // An occurrence that spans the turn of a month is in the tables of both.
        QSet<QPair<quint32, qint64>> seen;
        for (int month = firstMonth; month <= lastMonth; ++month) {
            this->month(month, nullptr).visit(keys, [&](quint32 entry, qint64 start) {
                if (firstMonth != lastMonth) {
                    if (seen.contains({entry, start}))
                        return;
                    seen.insert({entry, start});
                }
                append(entry, start);
            });
        }
    }

    std::sort(result.begin(), result.end(), [](const Event& a, const Event& b) {
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        if (a.endDate != b.endDate)
            return a.endDate < b.endDate;
        return a.eventIdentifier < b.eventIdentifier;
    });
    return result;
}

} // namespace hourlet::platform::calendar
