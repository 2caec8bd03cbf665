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

// A title's sort key, and its rank among the keys known: titles rank as their keys order, equal
// keys rank equally, so a sort compares two numbers instead of two keys' bytes.
struct TitleKey {
    QByteArray bytes;
    quint64 rank = 0;
};

// The sort keys of titles, kept between groupings: a title's key stays the same while the locale
// does, and making a key costs far more than finding it. Keys are made for new titles as they
// are met (or ahead of time by prepare), and those no longer met are let go now and then.
// The map is node-based, so a key found stays where it is while others are added.
// A task list and the copies made of it share their titles' text buffers, so a key is found
// first by the address of the title's buffer, which needs no hashing of the text: the index
// keeps each buffer it lists alive, so an address in it cannot have been reused for another text.
class TitleKeys {
    using Map = std::unordered_map<QString, TitleKey, TitleHash>;
    // Ranks leave this much room between neighbours, so that a new key mostly fits between two
    // others without ranking all keys again.
    static constexpr quint64 rankGap = quint64(1) << 20;
    // More new keys than this at once are ranked by sorting all keys anew.
    static constexpr size_t fewNewKeys = 64;

public:
    // Holds the keys still while the caller compares them.
    class Lookup {
    public:
        explicit Lookup(TitleKeys& keys) : m_keys(keys), m_lock(&keys.m_mutex) { keys.followLocale(); }
        // The key of the title; its rank is valid once rank() has been called.
        const TitleKey* of(const QString& title) { return m_keys.find(title, true); }
        void rank() { m_keys.rankNewKeys(); }

    private:
        TitleKeys& m_keys;
        QMutexLocker<QMutex> m_lock;
    };

    static TitleKeys& shared()
    {
        static TitleKeys keys;
        return keys;
    }

    // Makes and ranks the keys of the titles that have none (the keys outside the lock), indexes
    // the buffers of these titles, and lets go of the keys of titles no longer listed once they
    // are many.
    void prepare(const QList<TaskItem>& tasks)
    {
        QStringList missing;
        {
            QMutexLocker lock(&m_mutex);
            followLocale();
            // Titles the list shares with lists indexed before are found by address; the others
            // by text, and are indexed by address from now on.
            for (const TaskItem& task : tasks) {
                if (!find(task.title, false))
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
        for (auto& [title, key] : made) {
            const auto [added, isNew] = m_keys.try_emplace(title, TitleKey{std::move(key), 0});
            if (isNew)
                m_unranked.push_back(&added->second);
            find(title, false); // `title` shares the task's buffer
        }
        rankNewKeys();
        if (m_keys.size() > size_t(tasks.size()) * 2 + 1024) {
            Map kept;
            for (const TaskItem& task : tasks) {
                auto found = m_keys.find(task.title);
                if (found != m_keys.end())
                    kept.try_emplace(task.title, found->second);
            }
            m_keys.swap(kept);
            m_byBuffer.clear();
            m_sorted.clear();
            for (auto& [title, key] : m_keys)
                m_sorted.push_back(&key);
            rankAll();
            for (const TaskItem& task : tasks)
                find(task.title, false);
        }
    }

private:
    // The title's key; made on the spot (unranked) when `make` is set, else nothing for a title
    // without one. Under the lock.
    const TitleKey* find(const QString& title, bool make)
    {
        const auto byBuffer = m_byBuffer.constFind(title.constData());
        if (byBuffer != m_byBuffer.constEnd() && byBuffer->buffer.size() == title.size())
            return byBuffer->key;
        return findByText(title, make);
    }

    const TitleKey* findByText(const QString& title, bool make)
    {
        auto found = m_keys.find(title);
        if (found == m_keys.end()) {
            if (!make)
                return nullptr;
            found = m_keys.emplace(title, TitleKey{platform::localizedCaseInsensitiveSortKey(title), 0}).first;
            m_unranked.push_back(&found->second);
        }
        // Groupings of many other lists would grow the index without end.
        if (m_byBuffer.size() > qsizetype(m_keys.size()) * 4 + 1024)
            m_byBuffer.clear();
        m_byBuffer.insert(title.constData(), {title, &found->second});
        return &found->second;
    }

    static bool keyBefore(const TitleKey* a, const TitleKey* b) { return a->bytes < b->bytes; }

    // Gives the keys made since the last ranking their ranks.
    void rankNewKeys()
    {
        if (m_unranked.empty())
            return;
        if (m_unranked.size() > fewNewKeys) {
            m_sorted.insert(m_sorted.end(), m_unranked.begin(), m_unranked.end());
            m_unranked.clear();
            rankAll();
            return;
        }
        for (TitleKey* key : m_unranked) {
            const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), key, keyBefore);
            if (at != m_sorted.end() && (*at)->bytes == key->bytes) {
                key->rank = (*at)->rank;
                m_sorted.insert(at, key);
                continue;
            }
            const quint64 below = at == m_sorted.begin() ? 0 : (*(at - 1))->rank;
            const quint64 above = at == m_sorted.end() ? below + 2 * rankGap : (*at)->rank;
            m_sorted.insert(at, key);
            if (above - below >= 2)
                key->rank = below + (above - below) / 2;
            else
                renumber(); // no room left between the two
        }
        m_unranked.clear();
    }

    void rankAll()
    {
        std::sort(m_sorted.begin(), m_sorted.end(), keyBefore);
        renumber();
    }

    // Ranks the keys in their order, which m_sorted holds.
    void renumber()
    {
        quint64 rank = 0;
        const QByteArray* previous = nullptr;
        for (TitleKey* key : m_sorted) {
            if (!previous || *previous != key->bytes)
                rank += rankGap;
            key->rank = rank;
            previous = &key->bytes;
        }
    }

    void followLocale()
    {
        const QString locale = QLocale().name();
        if (locale != m_locale) {
            m_keys.clear();
            m_byBuffer.clear();
            m_sorted.clear();
            m_unranked.clear();
            m_locale = locale;
        }
    }

    struct Buffer {
        QString buffer; // keeps the address valid
        TitleKey* key = nullptr;
    };

    QMutex m_mutex;
    QString m_locale;
    Map m_keys;
    std::vector<TitleKey*> m_sorted;   // ranked keys, in the order of their bytes
    std::vector<TitleKey*> m_unranked; // made since the last ranking
    QHash<const QChar*, Buffer> m_byBuffer;
};

// What the order inside a category looks at, worked out once per task.
struct SortEntry {
    qint64 key;      // start date, else deadline (dated tasks only)
    qint64 deadline; // far future when absent
    quint64 title;   // the rank of the title's key
    qint32 index;    // in the list grouped
    qint32 order;    // in the category's list before sorting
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
        TitleKeys::Lookup titles(TitleKeys::shared());
        std::vector<const TitleKey*> titleKeys(size_t(count), nullptr);
        for (qsizetype i = 0; i < count; ++i) {
            const TaskItem& task = tasks[i];
            titleKeys[size_t(i)] = titles.of(task.title);
            SortEntry entry{0, noDeadline, 0, qint32(i), 0, isDated(task)};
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
        titles.rank();
        if (!lists[today].empty())
            lists[anytime].insert(lists[anytime].begin(), lists[today].begin(), lists[today].end());
        for (std::vector<SortEntry>& entries : lists) {
            for (size_t p = 0; p < entries.size(); ++p) {
                entries[p].title = titleKeys[size_t(entries[p].index)]->rank;
                entries[p].order = qint32(p);
            }
        }
    }
    for (std::vector<SortEntry>& entries : lists)
        std::sort(entries.begin(), entries.end(), entrySortsBefore);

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
    TitleKeys::shared().prepare(tasks);
    const QDate day = localDate(now);
    auto made = std::make_shared<LastGrouping::Made>(LastGrouping::Made{tasks, day, QLocale().name(), groupOn(tasks, day)});
    return LastGrouping::shared().keep(std::move(made));
}


} // namespace hourlet::sources
