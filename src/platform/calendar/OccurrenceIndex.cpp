#include "platform/calendar/OccurrenceIndex.h"

#include "platform/calendar/CalendarLog.h"
#include "platform/calendar/ExpansionBudget.h"
#include "platform/calendar/RecurrenceSet.h"

#include <QHash>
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

// Whether each series (in the order of the files, then of their series) belongs to the file
// that holds the newest version of its event: the highest version, and of equal versions the
// first path. Events are matched by the hash of their identifier first, so only the few that
// share one are compared as text.
std::vector<bool> newestVersionsShown(const IndexedFiles& files)
{
    struct Named {
        size_t hash;
        const EventSeries* series;
        const QString* path;
        size_t ordinal;
    };
    size_t count = 0;
    for (const IndexedFile& file : files)
        count += file.series->size();
    std::vector<Named> named;
    named.reserve(count);
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        for (const EventSeries& series : *file->series)
            named.push_back({qHash(series.eventIdentifier), &series, &file.key(), named.size()});
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.hash < b.hash; });

    std::vector<bool> shown(count, true);
    std::vector<const Named*> same;
    for (auto run = named.cbegin(); run != named.cend();) {
        auto runEnd = run + 1;
        while (runEnd != named.cend() && runEnd->hash == run->hash)
            ++runEnd;
        // Most identifiers are in one series of one file; several series of one file (changed
        // occurrences) need no look either.
        const bool oneFile = std::all_of(run, runEnd, [&](const Named& named) { return named.path == run->path; });
        for (auto first = run; !oneFile && first != runEnd; ++first) {
            if (std::any_of(run, first, [&](const Named& earlier) {
                    return earlier.series->eventIdentifier == first->series->eventIdentifier;
                }))
                continue; // that identifier was settled already
            same.clear();
            for (auto it = first; it != runEnd; ++it) {
                if (it->series->eventIdentifier == first->series->eventIdentifier)
                    same.push_back(&*it);
            }
            const Named* newest = same.front();
            for (const Named* candidate : same) {
                if (candidate->series->version > newest->series->version
                    || (candidate->series->version == newest->series->version && *candidate->path < *newest->path))
                    newest = candidate;
            }
            for (const Named* candidate : same) {
                if (candidate->path != newest->path)
                    shown[candidate->ordinal] = false;
            }
        }
        run = runEnd;
    }
    return shown;
}

} // namespace

OccurrenceIndex::OccurrenceIndex(const IndexedFiles& files) : m_files(files)
{
    const std::vector<bool> shown = newestVersionsShown(m_files);
    m_entries.reserve(shown.size());
    size_t ordinal = 0;
    for (auto file = m_files.cbegin(); file != m_files.cend(); ++file) {
        const quint32 fileNumber = quint32(m_budgets.size());
        qint64 recurring = 0;
        for (const EventSeries& series : *file->series) {
            if (!shown[ordinal++])
                continue;
            const quint32 entry = quint32(m_entries.size());
            m_entries.push_back({&series, file->calendar, fileNumber});
            for (const qint64 start : series.starts)
                m_fixed.add(series.base, start, series.duration, entry);
            if (series.recurrence) {
                m_recurring.push_back(entry);
                ++recurring;
            }
        }
        if (recurring > 0)
            m_budgets.push_back({file.key(), fileBudgetSteps + recurring * fileBudgetStepsPerRecurringEvent,
                                 fileBudgetNanoseconds});
    }
    m_fixed.finish();
}

std::vector<int> OccurrenceIndex::monthsAround(int current, int before, int after)
{
    std::vector<int> months;
    for (int distance = 0; distance <= std::max(before, after); ++distance) {
        for (const int month : {current + distance, current - distance}) {
            if (month > current + after || month < current - before || (distance == 0 && month != current))
                continue;
            months.push_back(month);
        }
    }
    return months;
}

void OccurrenceIndex::prepareMonths(const std::vector<int>& months, const std::atomic<bool>* cancelled)
{
    // Nearest to the current month first: a file that runs out of budget keeps the days nearest
    // today.
    for (const int month : months) {
        if (cancelled && cancelled->load())
            return;
        this->month(month, cancelled);
    }
}

OccurrenceIndex::PreparedMonths OccurrenceIndex::prepareApart(const std::vector<int>& months,
                                                              std::vector<FileBudget> budgets,
                                                              const std::atomic<bool>* cancelled) const
{
    PreparedMonths prepared;
    for (const int month : months) {
        if (cancelled && cancelled->load())
            break;
        prepared.tables.emplace(month, makeMonth(month, budgets, cancelled));
    }
    prepared.budgets = std::move(budgets);
    return prepared;
}

void OccurrenceIndex::adopt(PreparedMonths& prepared)
{
    // Months made here meanwhile stay; each file keeps the lesser of what either left it.
    m_months.merge(prepared.tables);
    for (size_t index = 0; index < m_budgets.size() && index < prepared.budgets.size(); ++index) {
        FileBudget& budget = m_budgets[index];
        const FileBudget& other = prepared.budgets[index];
        budget.stepsLeft = std::min(budget.stepsLeft, other.stepsLeft);
        budget.nanosecondsLeft = std::min(budget.nanosecondsLeft, other.nanosecondsLeft);
        budget.exhausted = budget.exhausted || other.exhausted;
        budget.seriesCutLogged = budget.seriesCutLogged || other.seriesCutLogged;
    }
}

const OccurrenceTable& OccurrenceIndex::month(int month, const std::atomic<bool>* cancelled) const
{
    const auto known = m_months.find(month);
    if (known != m_months.end())
        return known->second;
    return m_months.emplace(month, makeMonth(month, m_budgets, cancelled)).first->second;
}

OccurrenceTable OccurrenceIndex::makeMonth(int month, std::vector<FileBudget>& budgets,
                                           const std::atomic<bool>* cancelled) const
{
    OccurrenceTable table;
    const qint64 from = monthStart(month);
    const qint64 to = monthStart(month + 1);
    std::vector<qint64> starts;
    // The recurring events come file by file; each file spends from its own budget. First each
    // series gets at most a share of it, which every well-formed rule needs far less than; the
    // series that go over their share come after all the others, with what the file has left.
    // So one flood of occurrences never keeps a file's other events from showing.
    for (size_t index = 0; index < m_recurring.size();) {
        FileBudget& fileBudget = budgets[m_entries[m_recurring[index]].file];
        const quint32 file = m_entries[m_recurring[index]].file;
        size_t end = index;
        while (end < m_recurring.size() && m_entries[m_recurring[end]].file == file)
            ++end;
        std::vector<quint32> heavy;
        // Expands one series with at most a share of the file's budget, or with all it has
        // left; false when the file can do no more.
        auto expand = [&](quint32 entry, bool share) {
            const EventSeries& series = *m_entries[entry].series;
            const qint64 steps = share ? std::min(seriesShareSteps, fileBudget.stepsLeft) : fileBudget.stepsLeft;
            ExpansionBudget budget(cancelled, steps,
                                   share ? std::min(seriesShareNanoseconds, fileBudget.nanosecondsLeft)
                                         : fileBudget.nanosecondsLeft);
            starts.clear();
            // Occurrences begun before the month that last into it belong to it as well.
            const bool complete = series.recurrence->expand(from - series.duration, to, budget, starts);
            fileBudget.stepsLeft -= steps - budget.stepsLeft();
            fileBudget.nanosecondsLeft -= budget.nanosecondsSpent();
            if (budget.cancelled())
                return false;
            if (budget.exhausted() && (fileBudget.stepsLeft <= 0 || fileBudget.nanosecondsLeft <= 0)) {
                fileBudget.exhausted = true;
                qCWarning(lcCalendar, "%s: expanding its recurring events went over its budget; it shows the "
                          "occurrences found so far", qUtf8Printable(fileBudget.path));
            } else if (budget.exhausted()) {
                heavy.push_back(entry); // over its share: again after the others
                return true;
            } else if (!complete && !fileBudget.seriesCutLogged) {
                // Only this series is over what it may spend on counting; the others go on.
                fileBudget.seriesCutLogged = true;
                qCWarning(lcCalendar, "%s: a recurring event went over what it may spend on finding its "
                          "occurrences; it shows those found so far", qUtf8Printable(fileBudget.path));
            }
            for (const qint64 start : starts)
                table.add(series.base, start, series.duration, entry);
            return !fileBudget.exhausted;
        };
        bool going = !fileBudget.exhausted;
        for (; going && index < end; ++index)
            going = expand(m_recurring[index], true);
        for (size_t next = 0; going && next < heavy.size(); ++next)
            going = expand(heavy[next], false);
        index = end;
    }
    table.finish();
    return table;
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
