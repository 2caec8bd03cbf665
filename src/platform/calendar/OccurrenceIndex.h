#pragma once

#include "platform/calendar/Event.h"
#include "platform/calendar/IndexedFile.h"
#include "platform/calendar/EventSeries.h"
#include "platform/calendar/OccurrenceTable.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

// Every occurrence of the parsed calendars, found by day: the starts events have anyway in one
// table, and the occurrences of recurring events one calendar month at a time, made when a
// month is first asked for (the loader prepares the months around today, so the main thread
// only ever makes one month at a time, for days far away). Built off the main thread, then
// queried on the main thread only.
class OccurrenceIndex {
public:
    // How long expanding the recurring events of one file may take in all, and how many steps
    // (each step at most one occurrence kept: the steps bound the memory too): a file over it
    // keeps the occurrences found so far, and the other files are not held up by it.
    static constexpr qint64 fileBudgetNanoseconds = 1000LL * 1000 * 1000;
    static constexpr qint64 fileBudgetSteps = 250000;
    static constexpr qint64 fileBudgetStepsPerRecurringEvent = 2500;
    // What one series may spend on one month before the file's other series have had theirs:
    // far more than a rule of an occurrence an hour needs.
    static constexpr qint64 seriesShareSteps = 20000;
    static constexpr qint64 seriesShareNanoseconds = 50LL * 1000 * 1000;

    // What one file may still spend on expanding its recurring events, over all months.
    struct FileBudget {
        QString path;
        qint64 stepsLeft;
        qint64 nanosecondsLeft;
        bool exhausted = false;
        // A series of the file went over what it may spend on counting, and that was logged.
        bool seriesCutLogged = false;
    };

    // Months made apart from the index, and what the files had left of their budgets after.
    struct PreparedMonths {
        std::map<int, OccurrenceTable> tables;
        std::vector<FileBudget> budgets;
    };

    // Takes note of every series of files, and keeps them. Of the versions of one event in
    // several files of a calendar only the newest counts.
    explicit OccurrenceIndex(const IndexedFiles& files);

    // The months (counted as year * 12 + month - 1) from before months before current to after
    // months after it, nearest first.
    static std::vector<int> monthsAround(int current, int before, int after);

    // Expands the recurring events for months, in that order; stops early when cancelled is set.
    void prepareMonths(const std::vector<int>& months, const std::atomic<bool>* cancelled);

    // The same for an index the main thread already queries: made on another thread from what
    // never changes after construction, with budgets (taken with budgets() on the main thread),
    // and taken over on the main thread with adopt().
    std::vector<FileBudget> budgets() const { return m_budgets; }
    PreparedMonths prepareApart(const std::vector<int>& months, std::vector<FileBudget> budgets,
                                const std::atomic<bool>* cancelled) const;
    void adopt(PreparedMonths& prepared);

    // The occurrences that overlap interval, ordered by start, then end, then identifier.
    QList<Event> events(const QueryInterval& interval) const;

private:
    struct Entry {
        const EventSeries* series;
        std::shared_ptr<const Calendar> calendar;
        quint32 file;
    };

    const OccurrenceTable& month(int month, const std::atomic<bool>* cancelled) const;
    OccurrenceTable makeMonth(int month, std::vector<FileBudget>& budgets, const std::atomic<bool>* cancelled) const;

    IndexedFiles m_files;
    std::vector<Entry> m_entries;
    mutable std::vector<FileBudget> m_budgets;
    std::vector<quint32> m_recurring;
    OccurrenceTable m_fixed;
    mutable std::map<int, OccurrenceTable> m_months;
};

} // namespace hourlet::platform::calendar
