#include "sources/TaskCategory.h"

#include "platform/DateFormatting.h"

#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <utility>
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

// The first sixteen bytes of a key as two numbers (zeros after a shorter key): pairs that differ
// order as the keys do, so ranking the keys mostly need not read them.
using KeyPrefix = std::pair<quint64, quint64>;

KeyPrefix keyPrefix(const QByteArray& key)
{
    quint64 half[2] = {0, 0};
    for (qsizetype i = 0; i < 16; ++i)
        half[i / 8] = (half[i / 8] << 8) | (i < key.size() ? uchar(key[i]) : 0);
    return {half[0], half[1]};
}

// The sort keys of titles, kept between groupings: a title's key stays the same while the locale
// does. A list and the copies made of it share their titles' buffers, and a refresh hands on the
// buffers of the titles that stayed, so keys are found by the address of the title's buffer:
// finding a key that way reads no text, while finding it by text costs about as much as making
// it again. Each entry holds its title, so an address listed cannot be reused for another text.
// Keys of titles no longer listed are let go of once they outnumber those listed. All keys are
// ranked again whenever some were added, so a grouping compares numbers, not keys.
class TitleKeys {
    struct Entry {
        QString title; // holds the buffer, and so its address
        QByteArray key;
        KeyPrefix prefix;
        quint64 rank = 0; // equal keys rank equally, a later key higher
    };

public:
    static TitleKeys& shared()
    {
        static TitleKeys keys;
        return keys;
    }

    // The keys of the titles of a list, held still while the caller compares them: the lock is
    // held as long as the Lookup lives.
    class Lookup {
    public:
        Lookup(TitleKeys& keys, const QList<TaskItem>& tasks);
        // The rank of the key of the task's title among all keys known: titles order as their
        // ranks do.
        quint64 rank(qsizetype i) const { return m_entries[size_t(i)]->rank; }

    private:
        std::vector<const Entry*> m_entries;
        QMutexLocker<QMutex> m_lock;
    };

private:
    const Entry* find(const QString& title) const
    {
        const auto found = m_keys.constFind(title.constData());
        return found != m_keys.constEnd() && found->title.size() == title.size() ? &*found : nullptr;
    }

    // Ranks all keys after some were added: comparing two numbers is much cheaper than comparing
    // two keys, and most groupings find every key known.
    void rankAll()
    {
        std::vector<Entry*> sorted;
        sorted.reserve(size_t(m_keys.size()));
        for (Entry& entry : m_keys)
            sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
            return a->prefix != b->prefix ? a->prefix < b->prefix : a->key < b->key;
        });
        quint64 rank = 0;
        const Entry* previous = nullptr;
        for (Entry* entry : sorted) {
            if (previous && previous->key != entry->key)
                ++rank;
            entry->rank = rank;
            previous = entry;
        }
    }

    QMutex m_mutex;
    QString m_locale;
    QHash<const QChar*, Entry> m_keys;
};


// Missing keys are made outside the lock, so that a grouping on another thread is not held up
// meanwhile; the keys found are then taken under the lock, which no one changes until it ends.
TitleKeys::Lookup::Lookup(TitleKeys& keys, const QList<TaskItem>& tasks) : m_lock(&keys.m_mutex)
{
    const QString locale = QLocale().name();
    if (locale != keys.m_locale) {
        keys.m_keys.clear();
        keys.m_locale = locale;
    }
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!keys.find(tasks[i].title))
            missing.push_back(i);
    }
    if (!missing.empty()) {
        m_lock.unlock();
        std::vector<QByteArray> made;
        made.reserve(missing.size());
        for (const qsizetype i : missing)
            made.push_back(platform::localizedCaseInsensitiveSortKey(tasks[i].title));
        m_lock.relock();
        // A change of locale meanwhile is seen by the next grouping, which makes the keys again.
        if (keys.m_keys.size() + qsizetype(missing.size()) > 2 * tasks.size() + 1024) {
            // Let go of the keys of titles no longer listed; those of this list are kept.
            QHash<const QChar*, Entry> kept;
            for (const TaskItem& task : tasks) {
                if (const Entry* entry = keys.find(task.title))
                    kept.insert(task.title.constData(), *entry);
            }
            keys.m_keys.swap(kept);
        }
        for (size_t m = 0; m < missing.size(); ++m) {
            const QString& title = tasks[missing[m]].title;
            if (!keys.find(title))
                keys.m_keys.insert(title.constData(), {title, made[m], keyPrefix(made[m])});
        }
        // Another grouping may have let go of keys found before (a new locale, or titles it does
        // not list): made again here. All are added before any is taken, as adding moves them.
        for (const TaskItem& task : tasks) {
            if (!keys.find(task.title)) {
                const QByteArray key = platform::localizedCaseInsensitiveSortKey(task.title);
                keys.m_keys.insert(task.title.constData(), {task.title, key, keyPrefix(key)});
            }
        }
        keys.rankAll();
    }
    m_entries.reserve(size_t(tasks.size()));
    for (const TaskItem& task : tasks)
        m_entries.push_back(keys.find(task.title));
}

// What the order inside a category looks at, worked out once per task.
struct SortEntry {
    qint64 key;               // start date, else deadline (dated tasks only)
    qint64 deadline;          // far future when absent
    quint64 title;            // the rank of the title's key
    qint32 index;             // in the list grouped
    qint32 order;             // in the category's list before sorting
    bool dated;
};

// The order of the tasks inside a category, and for tasks that it finds equal their order before
// sorting: a plain sort then gives what a stable sort gives, at less cost.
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
    if (a.title != b.title)
        return a.title < b.title;
    return a.order < b.order;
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
    const qsizetype count = tasks.size();
    std::vector<quint8> categories(size_t(count), 0);
    std::vector<SortEntry> lists[5];
    for (std::vector<SortEntry>& entries : lists)
        entries.reserve(size_t(count));
    {
        const TitleKeys::Lookup titles(TitleKeys::shared(), tasks);
        for (qsizetype i = 0; i < count; ++i) {
            const TaskItem& task = tasks[i];
            SortEntry entry{0, noDeadline, titles.rank(i), qint32(i), 0, isDated(task)};
            if (task.deadline)
                entry.deadline = moments.of(*task.deadline);
            if (task.startDate)
                entry.key = moments.of(*task.startDate);
            else if (task.deadline)
                entry.key = entry.deadline;
            const TaskCategory category = categoryOn(task, day);
            categories[size_t(i)] = quint8(category);
            lists[category].push_back(entry);
        }
        if (!lists[today].empty())
            lists[anytime].insert(lists[anytime].begin(), lists[today].begin(), lists[today].end());
        for (std::vector<SortEntry>& entries : lists) {
            for (size_t p = 0; p < entries.size(); ++p)
                entries[p].order = qint32(p);
            std::sort(entries.begin(), entries.end(), entrySortsBefore);
        }
    }

    // Each task's place in its category and, for today's tasks, in anytime.
    std::vector<qint32> place(size_t(count), 0);
    std::vector<qint32> placeInAnytime(lists[today].empty() ? 0 : size_t(count), 0);
    for (TaskCategory c : allCases()) {
        const std::vector<SortEntry>& entries = lists[c];
        for (size_t p = 0; p < entries.size(); ++p) {
            const size_t index = size_t(entries[p].index);
            if (c == anytime && categories[index] == today)
                placeInAnytime[index] = qint32(p);
            else
                place[index] = qint32(p);
        }
    }
    // The copies are made in the order of the list, not of the groups: the tasks and their texts
    // lie in memory in about that order, so the copying reads memory ahead instead of jumping.
    QList<TaskItem> sorted[5];
    TaskItem* out[5] = {};
    for (TaskCategory c : allCases()) {
        sorted[c].resize(qsizetype(lists[c].size()));
        out[c] = sorted[c].data();
    }
    for (qsizetype i = 0; i < count; ++i) {
        const quint8 category = categories[size_t(i)];
        out[category][place[size_t(i)]] = tasks[i];
        if (category == today)
            out[anytime][placeInAnytime[size_t(i)]] = tasks[i];
    }

    Groups result;
    for (TaskCategory c : allCases()) {
        if (!sorted[c].isEmpty())
            result.append({c, std::move(sorted[c])});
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

    std::shared_ptr<const Made> last()
    {
        QMutexLocker lock(&m_mutex);
        return m_made;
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

std::shared_ptr<const void> TaskCategory::prepareGroups(const QList<TaskItem>& tasks, const QDateTime& now)
{
    const QDate day = localDate(now);
    const QString locale = QLocale().name();
    Groups groups = groupOn(tasks, day);
    // A category whose tasks are those of the grouping before (on the same day, in the same
    // locale) gets that grouping's very list, so that whoever shows it can tell it unchanged
    // without comparing tens of thousands of tasks on the main thread.
    if (const std::shared_ptr<const LastGrouping::Made> before = LastGrouping::shared().last();
        before && before->day == day && before->locale == locale) {
        for (auto& [category, list] : groups) {
            for (const auto& [previousCategory, previousList] : before->groups) {
                if (previousCategory == category) {
                    if (previousList == list)
                        list = previousList;
                    break;
                }
            }
        }
    }
    auto made = std::make_shared<LastGrouping::Made>(LastGrouping::Made{tasks, day, locale, std::move(groups)});
    return LastGrouping::shared().keep(std::move(made));
}


} // namespace hourlet::sources
