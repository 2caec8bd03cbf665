#include "sources/TaskCategory.h"

#include "platform/DateFormatting.h"

#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace hourlet::sources {

namespace {

// The local day of a moment. The reader's days are local midnights already, whose date is
// their day; only a moment given in UTC or at an offset needs the conversion.
QDate localDate(const QDateTime& moment)
{
    return moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toLocalTime().date();
}

TaskCategory categoryOn(const TaskItem& task, const QDate& today)
{
    if (task.startValue == 0)
        return TaskCategory::inbox;
    if (task.startDate)
        return localDate(*task.startDate) > today ? TaskCategory::upcoming : TaskCategory::today;
    if (task.deadline && localDate(*task.deadline) <= today)
        return TaskCategory::today;
    return task.startValue == 2 ? TaskCategory::someday : TaskCategory::anytime;
}

bool isDated(const TaskItem& task)
{
    return task.startDate || task.deadline;
}

bool titleSortsBefore(const TaskItem& a, const TaskItem& b)
{
    return platform::localizedCaseInsensitiveCompare(a.title, b.title) < 0;
}

// An absent deadline sorts after every real one.
const QDateTime& farFuture()
{
    static const QDateTime moment(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
    return moment;
}

QDateTime deadlineOrFarFuture(const TaskItem& task)
{
    return task.deadline ? *task.deadline : farFuture();
}

// Moments as milliseconds since 1970. Turning a local time into that asks the time zone each
// time; the tasks of a list share a few hundred days, so each is asked once per grouping.
class Moments {
public:
    qint64 of(const QDateTime& moment)
    {
        if (moment.timeSpec() != Qt::LocalTime)
            return moment.toMSecsSinceEpoch();
        const qint64 wallClock = moment.date().toJulianDay() * 86400000 + moment.time().msecsSinceStartOfDay();
        auto known = m_known.constFind(wallClock);
        if (known == m_known.constEnd())
            known = m_known.insert(wallClock, moment.toMSecsSinceEpoch());
        return *known;
    }

private:
    QHash<qint64, qint64> m_known;
};

struct TitleHash {
    size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

// The sort keys of titles, kept between groupings: a title's key stays the same while the locale
// does, and making a key costs far more than finding it. Keys are made for new titles as they
// are met (or ahead of time by prepareSortKeys), and those no longer met are let go now and then.
// The map is node-based, so a key found stays where it is while others are added.
class TitleKeys {
public:
    // Holds the keys still while the caller compares them.
    class Lookup {
    public:
        explicit Lookup(TitleKeys& keys) : m_keys(keys), m_lock(&keys.m_mutex) { keys.followLocale(); }
        const QByteArray* of(const QString& title)
        {
            auto found = m_keys.m_keys.find(title);
            if (found == m_keys.m_keys.end())
                found = m_keys.m_keys.emplace(title, platform::localizedCaseInsensitiveSortKey(title)).first;
            return &found->second;
        }

    private:
        TitleKeys& m_keys;
        QMutexLocker<QMutex> m_lock;
    };

    static TitleKeys& shared()
    {
        static TitleKeys keys;
        return keys;
    }

    // Makes the keys of the titles that have none, outside the lock, and lets go of the keys of
    // titles no longer listed once they are many.
    void prepare(const QList<TaskItem>& tasks)
    {
        QStringList missing;
        {
            QMutexLocker lock(&m_mutex);
            followLocale();
            for (const TaskItem& task : tasks) {
                if (m_keys.find(task.title) == m_keys.end())
                    missing.append(task.title);
            }
        }
        std::vector<std::pair<QString, QByteArray>> made;
        made.reserve(size_t(missing.size()));
        for (const QString& title : std::as_const(missing))
            made.emplace_back(title, platform::localizedCaseInsensitiveSortKey(title));
        const QString locale = QLocale().name();
        QMutexLocker lock(&m_mutex);
        if (locale != m_locale)
            return; // the locale changed meanwhile: these keys are of the old one
        for (auto& [title, key] : made)
            m_keys.try_emplace(std::move(title), std::move(key));
        if (m_keys.size() > size_t(tasks.size()) * 2 + 1024) {
            std::unordered_map<QString, QByteArray, TitleHash> kept;
            for (const TaskItem& task : tasks) {
                auto found = m_keys.find(task.title);
                if (found != m_keys.end())
                    kept.try_emplace(task.title, found->second);
            }
            m_keys.swap(kept);
        }
    }

private:
    void followLocale()
    {
        const QString locale = QLocale().name();
        if (locale != m_locale) {
            m_keys.clear();
            m_locale = locale;
        }
    }

    QMutex m_mutex;
    QString m_locale;
    std::unordered_map<QString, QByteArray, TitleHash> m_keys;
};

// What the order inside a category looks at, worked out once per task.
struct SortEntry {
    const TaskItem* task;
    const QByteArray* title;
    qint64 key;      // start date, else deadline (dated tasks only)
    qint64 deadline; // far future when absent
    bool dated;
};

bool entrySortsBefore(const SortEntry& a, const SortEntry& b)
{
    if (a.dated != b.dated)
        return a.dated;
    if (a.dated) {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.deadline != b.deadline)
            return a.deadline < b.deadline;
    }
    return *a.title < *b.title;
}

} // namespace

std::optional<TaskCategory> TaskCategory::fromRawValue(qint64 rawValue)
{
    if (rawValue < inbox || rawValue > someday)
        return std::nullopt;
    return TaskCategory(Value(rawValue));
}

QList<TaskCategory> TaskCategory::allCases()
{
    return {inbox, today, upcoming, anytime, someday};
}

TaskCategory TaskCategory::category(const TaskItem& task, const QDateTime& now)
{
    return categoryOn(task, localDate(now));
}

bool TaskCategory::sortsBefore(const TaskItem& a, const TaskItem& b)
{
    const bool aDated = isDated(a);
    const bool bDated = isDated(b);
    if (aDated != bDated)
        return aDated;
    if (!aDated)
        return titleSortsBefore(a, b);
    const QDateTime aKey = a.startDate ? *a.startDate : *a.deadline;
    const QDateTime bKey = b.startDate ? *b.startDate : *b.deadline;
    if (aKey != bKey)
        return aKey < bKey;
    const QDateTime aDeadline = deadlineOrFarFuture(a);
    const QDateTime bDeadline = deadlineOrFarFuture(b);
    if (aDeadline != bDeadline)
        return aDeadline < bDeadline;
    return titleSortsBefore(a, b);
}

TaskCategory::Groups TaskCategory::groupOn(const QList<TaskItem>& tasks, const QDate& day)
{
    Moments moments;
    const qint64 noDeadline = farFuture().toMSecsSinceEpoch();
    TitleKeys::Lookup titles(TitleKeys::shared());

    std::vector<SortEntry> lists[5];
    for (const TaskItem& task : tasks) {
        SortEntry entry{&task, titles.of(task.title), 0, noDeadline, isDated(task)};
        if (task.deadline)
            entry.deadline = moments.of(*task.deadline);
        if (task.startDate)
            entry.key = moments.of(*task.startDate);
        else if (task.deadline)
            entry.key = entry.deadline;
        lists[categoryOn(task, day)].push_back(entry);
    }
    if (!lists[today].empty())
        lists[anytime].insert(lists[anytime].begin(), lists[today].begin(), lists[today].end());

    Groups result;
    for (TaskCategory c : allCases()) {
        std::vector<SortEntry>& entries = lists[c];
        if (entries.empty())
            continue;
        std::stable_sort(entries.begin(), entries.end(), entrySortsBefore);
        QList<TaskItem> sorted;
        sorted.reserve(qsizetype(entries.size()));
        for (const SortEntry& entry : entries)
            sorted.append(*entry.task);
        result.append({c, std::move(sorted)});
    }
    return result;
}

namespace {

// The last grouping made, for the list it was made of, on its day and in its locale. The task
// list groups the provider's list on the main thread each time it is told of a change; the
// provider groups the same list ahead of time on its worker, so that the main thread finds it
// made.
class LastGrouping {
public:
    struct Made {
        QList<TaskItem> tasks; // shares the caller's list
        QDate day;
        QString locale;
        TaskCategory::Groups groups;
    };

    static LastGrouping& shared()
    {
        static LastGrouping last;
        return last;
    }

    std::optional<TaskCategory::Groups> find(const QList<TaskItem>& tasks, const QDate& day, const QString& locale)
    {
        QMutexLocker lock(&m_mutex);
        if (m_made && m_made->tasks.isSharedWith(tasks) && !tasks.isEmpty() && m_made->day == day
            && m_made->locale == locale)
            return m_made->groups;
        return std::nullopt;
    }

    // Hands back the grouping it replaces, for the caller to let go of where that costs nothing.
    std::shared_ptr<Made> keep(std::shared_ptr<Made> made)
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_made, std::move(made));
    }

private:
    QMutex m_mutex;
    std::shared_ptr<Made> m_made;
};

} // namespace

TaskCategory::Groups TaskCategory::group(const QList<TaskItem>& tasks, const QDateTime& now)
{
    const QDate day = localDate(now);
    const QString locale = QLocale().name();
    if (std::optional<Groups> made = LastGrouping::shared().find(tasks, day, locale))
        return *made;
    return groupOn(tasks, day);
}

void TaskCategory::prepareGroups(const QList<TaskItem>& tasks, const QDateTime& now)
{
    TitleKeys::shared().prepare(tasks);
    const QDate day = localDate(now);
    auto made = std::make_shared<LastGrouping::Made>(LastGrouping::Made{tasks, day, QLocale().name(), groupOn(tasks, day)});
    // The grouping replaced is let go of here, off the thread that shows the tasks.
    LastGrouping::shared().keep(std::move(made));
}


} // namespace hourlet::sources
