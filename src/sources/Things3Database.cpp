#include "sources/Things3Database.h"

#include "platform/Error.h"
#include "platform/db/DatabaseError.h"
#include "sources/Things3Error.h"
#include "sources/ThingsDataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace hourlet::sources {

using platform::db::Connection;
using platform::db::DatabasePool;
using platform::db::PreparedStatement;
using platform::db::Row;

// The columns of a task row, the same for to-dos and projects; the queries add the titles of
// the project, area and heading.
#define HOURLET_THINGS_TASK_COLUMNS \
    "    TASK.uuid,\n" \
    "    TASK.title,\n" \
    "    TASK.notes,\n" \
    "    TASK.type,\n" \
    "    TASK.status,\n" \
    "    TASK.start,\n" \
    "    TASK.startDate,\n" \
    "    TASK.deadline,\n" \
    "    TASK.trashed,\n" \
    "    TASK.todayIndex,\n" \
    "    TASK.project,\n" \
    "    TASK.area,\n" \
    "    TASK.heading,\n" \
    "    TASK.checklistItemsCount,\n" \
    "    TASK.openChecklistItemsCount,\n" \
    "    TASK.creationDate,\n" \
    "    TASK.userModificationDate,\n" \
    "    TASK.stopDate,\n" \
    "    TASK.\"index\",\n"

// The tasks query keeps the templates of repeating to-dos out: Things 3 stores each one as an
// open to-do with a recurrence rule and a deadline far in the future, and never shows it; the
// to-dos it makes from a template carry rt1_repeatingTemplate instead and stay listed.
const char* const Things3Database::tasksQuery =
    "SELECT DISTINCT\n"
    HOURLET_THINGS_TASK_COLUMNS
    "    PROJECT.title AS projectTitle,\n"
    "    AREA.title AS areaTitle,\n"
    "    HEADING.title AS headingTitle\n"
    "FROM TMTask AS TASK\n"
    "LEFT JOIN TMTask PROJECT ON TASK.project = PROJECT.uuid\n"
    "LEFT JOIN TMArea AREA ON COALESCE(TASK.area, PROJECT.area) = AREA.uuid\n"
    "LEFT JOIN TMTask HEADING ON TASK.heading = HEADING.uuid\n"
    "LEFT JOIN TMTask HEADING_PROJECT ON HEADING.project = HEADING_PROJECT.uuid\n"
    "WHERE TASK.type = 0\n"
    "    AND TASK.status = 0\n"
    "    AND TASK.trashed = 0\n"
    "    AND TASK.rt1_recurrenceRule IS NULL\n"
    "    AND (PROJECT.uuid IS NULL OR PROJECT.trashed = 0)\n"
    "    AND (HEADING.uuid IS NULL OR HEADING_PROJECT.uuid IS NULL OR HEADING_PROJECT.trashed = 0)\n"
    "ORDER BY TASK.\"index\"";

const char* const Things3Database::projectsQuery =
    "SELECT\n"
    HOURLET_THINGS_TASK_COLUMNS
    "    NULL AS projectTitle,\n"
    "    AREA.title AS areaTitle,\n"
    "    NULL AS headingTitle\n"
    "FROM TMTask AS TASK\n"
    "LEFT JOIN TMArea AREA ON TASK.area = AREA.uuid\n"
    "WHERE TASK.type = 1\n"
    "    AND TASK.trashed = 0\n"
    "ORDER BY TASK.\"index\"";

#undef HOURLET_THINGS_TASK_COLUMNS

const char* const Things3Database::tagsQuery =
    "SELECT uuid, title, shortcut, parent, \"index\"\n"
    "FROM TMTag\n"
    "ORDER BY \"index\"";

QString Things3Database::taskTagsQuery(qsizetype count)
{
    QStringList marks(count, QStringLiteral("?"));
    return QStringLiteral("SELECT TT.tasks, TAG.title AS tags\n"
                          "FROM TMTaskTag TT\n"
                          "JOIN TMTag TAG ON TT.tags = TAG.uuid\n"
                          "WHERE TT.tasks IN (%1) AND TAG.title IS NOT NULL")
        .arg(marks.join(u','));
}

namespace {

template<class Record>
QList<Record> fetchRecords(Connection& db, const char* sql)
{
    PreparedStatement query(db, QString::fromUtf8(sql));
    const Row row(query);
    QList<Record> records;
    while (query.step())
        records.append(Record::fromRow(row));
    return records;
}

QList<Things3TaskRecord> fetchTaskRecords(Connection& db, const char* sql)
{
    PreparedStatement query(db, QString::fromUtf8(sql));
    const Row row(query);
    Things3TaskRecord::Reader reader(row);
    QList<Things3TaskRecord> records;
    while (query.step())
        records.append(reader.read());
    return records;
}

// Whether UTF-8 bytes spell the text. A text other than plain ASCII takes more bytes in UTF-8
// than units in UTF-16, so equal lengths can only match as ASCII, byte for character; longer
// bytes are left to Qt.
bool spells(QByteArrayView utf8, const QString& text)
{
    if (utf8.size() == text.size()) {
        const QChar* chars = text.constData();
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const uchar byte = uchar(utf8[i]);
            if (byte >= 0x80 || byte != chars[i].unicode())
                return false;
        }
        return true;
    }
    return utf8.size() > text.size() && QtPrivate::equalStrings(QStringView(text), QUtf8StringView(utf8));
}

// Turns the rows of the tasks query into tasks. A row whose task is in the list given (found by
// its identifier) takes every text it shares with that task from it rather than making it anew:
// a refresh of a library that barely changed then makes and frees almost no texts.
class TaskItemReader {
public:
    TaskItemReader(sqlite3_stmt* statement, const Row& row, const QList<TaskItem>& previous)
        : m_statement(statement),
          m_previous(previous),
          m_uuid(row.position("uuid")),
          m_title(row.position("title")),
          m_notes(row.position("notes")),
          m_start(row.position("start")),
          m_startDate(row.position("startDate")),
          m_deadline(row.position("deadline")),
          m_todayIndex(row.position("todayIndex")),
          m_project(row.position("project")),
          m_checklistItemsCount(row.position("checklistItemsCount")),
          m_openChecklistItemsCount(row.position("openChecklistItemsCount")),
          m_creationDate(row.position("creationDate")),
          m_projectTitle(row.position("projectTitle")),
          m_areaTitle(row.position("areaTitle")),
          m_headingTitle(row.position("headingTitle"))
    {
    }

    TaskItem read()
    {
        if (isNull(m_uuid))
            throw platform::db::DatabaseError(QStringLiteral("Missing value in column uuid"));
        const TaskItem* before = previousOf(bytes(m_uuid));
        TaskItem task;
        task.id = before ? before->id : QString::fromUtf8(bytes(m_uuid));
        task.title = isNull(m_title) ? QString() : text(m_title, before ? &before->title : nullptr);
        task.notes = optionalText(m_notes, before ? &before->notes : nullptr);
        task.projectName = optionalSharedText(m_projectTitle, before ? &before->projectName : nullptr);
        task.projectUUID = optionalSharedText(m_project, before ? &before->projectUUID : nullptr);
        task.areaName = optionalSharedText(m_areaTitle, before ? &before->areaName : nullptr);
        task.headingName = optionalSharedText(m_headingTitle, before ? &before->headingName : nullptr);
        task.startDate = day(m_startDate);
        task.deadline = day(m_deadline);
        // A moment, kept in UTC: it compares by the instant it names, and needs no time zone lookup.
        if (!isNull(m_creationDate)) {
            const qint64 ms = qint64(sqlite3_column_double(m_statement, m_creationDate) * 1000.0);
            task.creationDate = before && before->creationDate && before->creationDate->toMSecsSinceEpoch() == ms
                ? *before->creationDate
                : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        task.todayIndex = number(m_todayIndex, 0);
        task.startValue = number(m_start, 1);
        task.checklistTotal = number(m_checklistItemsCount, 0);
        task.checklistOpen = number(m_openChecklistItemsCount, 0);
        return task;
    }

private:
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

    QByteArrayView bytes(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QByteArrayView(text, text ? sqlite3_column_bytes(m_statement, column) : 0);
    }

    qint64 number(int column, qint64 absent) const
    {
        return isNull(column) ? absent : sqlite3_column_int64(m_statement, column);
    }

    // The task listed before under these identifier bytes: the one after the last found, as a
    // rule (the rows keep their order); else by a look-up made the first time it is needed.
    const TaskItem* previousOf(QByteArrayView uuid)
    {
        if (m_next < m_previous.size() && spells(uuid, m_previous[m_next].id))
            return &m_previous[m_next++];
        if (m_previous.isEmpty())
            return nullptr;
        if (m_byId.isEmpty()) {
            m_byId.reserve(m_previous.size());
            for (qsizetype i = 0; i < m_previous.size(); ++i)
                m_byId.insert(m_previous[i].id, i);
        }
        const auto found = m_byId.constFind(QString::fromUtf8(uuid));
        if (found == m_byId.constEnd())
            return nullptr;
        m_next = *found + 1;
        return &m_previous[*found];
    }

    QString text(int column, const QString* before) const
    {
        const QByteArrayView utf8 = bytes(column);
        return before && spells(utf8, *before) ? *before : QString::fromUtf8(utf8);
    }

    std::optional<QString> optionalText(int column, const std::optional<QString>* before) const
    {
        if (isNull(column))
            return std::nullopt;
        return text(column, before && *before ? &**before : nullptr);
    }

    // A text that many rows repeat (the identifiers and titles of projects, areas and headings):
    // made once per read for all rows to share, unless the task had it already.
    std::optional<QString> optionalSharedText(int column, const std::optional<QString>* before)
    {
        if (isNull(column))
            return std::nullopt;
        const QByteArrayView utf8 = bytes(column);
        if (before && *before && spells(utf8, **before))
            return **before;
        return m_shared.text(utf8);
    }

    // Packed days, decoded once per distinct day: each decoding asks the time zone for the
    // day's local midnight.
    std::optional<QDateTime> day(int column)
    {
        if (isNull(column))
            return std::nullopt;
        const qint64 packed = sqlite3_column_int64(m_statement, column);
        auto known = m_days.constFind(packed);
        if (known == m_days.constEnd())
            known = m_days.insert(packed, Things3Database::decodeThingsDate(packed));
        return *known;
    }

    sqlite3_stmt* m_statement;
    const QList<TaskItem>& m_previous;
    qsizetype m_next = 0;
    QHash<QString, qsizetype> m_byId;
    platform::db::TextInterner m_shared;
    QHash<qint64, std::optional<QDateTime>> m_days;
    int m_uuid, m_title, m_notes, m_start, m_startDate, m_deadline, m_todayIndex, m_project, m_checklistItemsCount,
        m_openChecklistItemsCount, m_creationDate, m_projectTitle, m_areaTitle, m_headingTitle;
};

// The rows straight into tasks: no list of records is made only to be turned into tasks and freed.
QList<TaskItem> readTaskItems(Connection& db, const char* sql, const QList<TaskItem>& previous)
{
    PreparedStatement query(db, QString::fromUtf8(sql));
    const Row row(query);
    TaskItemReader reader(query.handle(), row, previous);
    QList<TaskItem> tasks;
    tasks.reserve(previous.size());
    while (query.step())
        tasks.append(reader.read());
    return tasks;
}

// The task identifiers of the task-tags read, side by side in one UTF-8 buffer (bound from there
// without copies; the buffer outlives the statement), with an open-addressing table over them:
// a row's task is found by its bytes with one probe into a flat array and one comparison in the
// buffer, and no text is made for it.
class BoundTasks {
public:
    explicit BoundTasks(const QStringList& uuids)
    {
        m_ends.reserve(size_t(uuids.size()));
        m_bytes.reserve(uuids.size() * 24);
        for (const QString& uuid : uuids) {
            append(uuid);
            m_ends.push_back(m_bytes.size());
        }
        qsizetype capacity = 16;
        while (capacity < uuids.size() * 2)
            capacity *= 2;
        m_slots.assign(size_t(capacity), 0);
        m_mask = size_t(capacity - 1);
        m_firstPlace.resize(size_t(uuids.size()));
        for (qsizetype place = 0; place < uuids.size(); ++place) {
            const QByteArrayView uuid = at(place);
            size_t slot = qHashBits(uuid.data(), size_t(uuid.size())) & m_mask;
            while (m_slots[slot] != 0 && !same(at(m_slots[slot] - 1), uuid))
                slot = (slot + 1) & m_mask;
            if (m_slots[slot] == 0)
                m_slots[slot] = place + 1;
            m_firstPlace[size_t(place)] = m_slots[slot] - 1;
        }
    }

    qsizetype size() const { return qsizetype(m_ends.size()); }
    QByteArrayView at(qsizetype place) const
    {
        const qsizetype start = place == 0 ? 0 : m_ends[size_t(place - 1)];
        return QByteArrayView(m_bytes.constData() + start, m_ends[size_t(place)] - start);
    }
    // The first place of a task named more than once.
    qsizetype firstPlace(qsizetype place) const { return m_firstPlace[size_t(place)]; }
    // The first place of the task with these bytes, or -1.
    qsizetype find(QByteArrayView uuid) const
    {
        size_t slot = qHashBits(uuid.data(), size_t(uuid.size())) & m_mask;
        while (m_slots[slot] != 0) {
            if (same(at(m_slots[slot] - 1), uuid))
                return m_slots[slot] - 1;
            slot = (slot + 1) & m_mask;
        }
        return -1;
    }

private:
    static bool same(QByteArrayView a, QByteArrayView b)
    {
        return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
    }

    // Identifiers are ASCII as a rule: written byte by byte, without a temporary per identifier.
    void append(const QString& uuid)
    {
        const qsizetype start = m_bytes.size();
        for (const QChar c : uuid) {
            if (c.unicode() >= 0x80) {
                m_bytes.truncate(start);
                m_bytes += uuid.toUtf8();
                return;
            }
            m_bytes += char(c.unicode());
        }
    }

    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
    std::vector<qsizetype> m_slots; // first place plus one; 0 for a free slot
    std::vector<qsizetype> m_firstPlace;
    size_t m_mask = 0;
};

// The tag titles of each task, at its place in the list, from the rows of the task-tags query in
// the order they arrive.
QList<QStringList> readTagsOfTasks(Connection& db, const QStringList& taskUUIDs)
{
    PreparedStatement query(db, Things3Database::taskTagsQuery(taskUUIDs.size()));
    const BoundTasks bound(taskUUIDs);
    for (qsizetype i = 0; i < bound.size(); ++i)
        query.bindUnowned(int(i + 1), bound.at(i));

    const Row row(query);
    const int tasksColumn = row.position("tasks");
    const int tagsColumn = row.position("tags");
    // Few tags, each named on many rows: one text per tag title.
    platform::db::TextInterner tagTitles;
    // Each task's tags, first as (place, title) in the order the rows arrive; then every task's
    // list is made at its final size, rather than grown tag by tag.
    std::vector<std::pair<qsizetype, QString>> found;
    found.reserve(size_t(taskUUIDs.size()) * 2);
    std::vector<qsizetype> counts(size_t(taskUUIDs.size()), 0);
    sqlite3_stmt* statement = query.handle();
    while (query.step()) {
        if (sqlite3_column_type(statement, tasksColumn) == SQLITE_NULL)
            (void)row.textAt(tasksColumn, "tasks"); // throws: a row without its task is damaged
        std::optional<QString> title = row.optionalTextAt(tagsColumn, tagTitles);
        if (!title)
            continue;
        // SQLite matched the row's task to one of the bound texts byte for byte.
        const auto* uuid = reinterpret_cast<const char*>(sqlite3_column_text(statement, tasksColumn));
        const qsizetype place = bound.find(QByteArrayView(uuid, uuid ? sqlite3_column_bytes(statement, tasksColumn) : 0));
        if (place < 0)
            continue;
        ++counts[size_t(place)];
        found.emplace_back(place, std::move(*title));
    }

    QList<QStringList> tagsAt(taskUUIDs.size());
    for (qsizetype place = 0; place < tagsAt.size(); ++place) {
        if (counts[size_t(place)] > 0)
            tagsAt[place].reserve(counts[size_t(place)]);
    }
    for (auto& [place, title] : found)
        tagsAt[place].append(std::move(title));
    // A task named twice gets its tags at both places.
    for (qsizetype place = 0; place < tagsAt.size(); ++place) {
        if (const qsizetype first = bound.firstPlace(place); first != place)
            tagsAt[place] = tagsAt[first];
    }
    return tagsAt;
}

} // namespace

Things3Database::Things3Database(std::shared_ptr<DatabasePool> dbPool) : m_dbPool(std::move(dbPool)) {}

std::shared_ptr<Things3Database> Things3Database::open(const QString& path, int busyTimeoutMs)
{
    platform::db::PoolConfiguration configuration;
    configuration.readOnly = true;
    configuration.busyTimeoutMs = busyTimeoutMs;
    return std::make_shared<Things3Database>(std::make_shared<DatabasePool>(path, configuration));
}

QString Things3Database::path() const
{
    return m_dbPool->path();
}

QCoro::Task<QList<Things3TaskRecord>> Things3Database::fetchTasks() const
{
    return m_dbPool->asyncRead([](Connection& db) { return fetchTaskRecords(db, tasksQuery); });
}

QCoro::Task<QList<TaskItem>> Things3Database::fetchTaskItems(QList<TaskItem> previous) const
{
    // The hold on the list before ends on the reader's thread, where it may be the last one.
    return m_dbPool->asyncRead([previous = std::move(previous)](Connection& db) mutable {
        QList<TaskItem> tasks = readTaskItems(db, tasksQuery, previous);
        previous = {};
        return tasks;
    });
}

QCoro::Task<QList<Things3TaskRecord>> Things3Database::fetchProjects() const
{
    return m_dbPool->asyncRead([](Connection& db) { return fetchTaskRecords(db, projectsQuery); });
}

QCoro::Task<QList<Things3TagRecord>> Things3Database::fetchTags() const
{
    return m_dbPool->asyncRead([](Connection& db) { return fetchRecords<Things3TagRecord>(db, tagsQuery); });
}

QCoro::Task<QHash<QString, QStringList>> Things3Database::fetchTaskTags(const QStringList& taskUUIDs) const
{
    if (taskUUIDs.isEmpty())
        co_return QHash<QString, QStringList>();
    // Awaited as a named task: GCC 12 destroys temporaries of a "co_return co_await" twice.
    QCoro::Task<QList<QStringList>> pending = fetchTagsOfTasks(taskUUIDs);
    const QList<QStringList> tagsAt = co_await std::move(pending);
    QHash<QString, QStringList> tagsByTask;
    for (qsizetype i = 0; i < tagsAt.size(); ++i) {
        if (!tagsAt[i].isEmpty())
            tagsByTask.insert(taskUUIDs[i], tagsAt[i]);
    }
    co_return tagsByTask;
}

QCoro::Task<QList<QStringList>> Things3Database::fetchTagsOfTasks(const QStringList& taskUUIDs) const
{
    if (taskUUIDs.isEmpty())
        co_return QList<QStringList>();
    // The text with one mark per task is made on the reader's thread too.
    auto read = [taskUUIDs](Connection& db) { return readTagsOfTasks(db, taskUUIDs); };
    // Awaited as a named task: GCC 12 destroys temporaries of a "co_return co_await" twice.
    QCoro::Task<QList<QStringList>> pending = m_dbPool->asyncRead(std::move(read));
    QList<QStringList> tagsAt = co_await std::move(pending);
    co_return tagsAt;
}

QCoro::Task<QList<QStringList>> Things3Database::fetchTagsOfTaskItems(QList<TaskItem> tasks) const
{
    if (tasks.isEmpty())
        co_return QList<QStringList>();
    // The hold on the tasks ends on the reader's thread, before the read ends: the caller goes on
    // to change its list, which must not have to copy it, nor free it on the caller's thread.
    auto read = [tasks = std::move(tasks)](Connection& db) mutable {
        QStringList uuids;
        uuids.reserve(tasks.size());
        for (const TaskItem& task : std::as_const(tasks))
            uuids.append(task.id);
        tasks = {};
        return readTagsOfTasks(db, uuids);
    };
    // Awaited as a named task: GCC 12 destroys temporaries of a "co_return co_await" twice.
    QCoro::Task<QList<QStringList>> pending = m_dbPool->asyncRead(std::move(read));
    QList<QStringList> tagsAt = co_await std::move(pending);
    co_return tagsAt;
}

std::optional<QDateTime> Things3Database::decodeThingsDate(qint64 value)
{
    if (value == 0)
        return std::nullopt;
    const int year = int((value >> 16) & 0x7FF);
    const int month = int((value >> 12) & 0xF);
    const int day = int((value >> 7) & 0x1F);
    if (year == 0 || day == 0 || month < 1 || month > 12)
        return std::nullopt;
    // QDate refuses days a month does not have, such as the 30th of February.
    const QDate date(year, month, day);
    if (!date.isValid() || date.year() != year || date.month() != month || date.day() != day)
        return std::nullopt;
    const QDateTime midnight = date.startOfDay();
    if (!midnight.isValid())
        return std::nullopt;
    return midnight;
}

QString Things3Database::locateDatabasePath()
{
    const QString container =
        QDir(QDir::homePath()).filePath(QStringLiteral("Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"));
    const QDir dir(container);
    if (!QFileInfo(container).isDir() || !dir.isReadable())
        throw FileError(QStringLiteral("The folder “%1” couldn’t be opened.").arg(container));

    const QFileInfoList entries = thingsDataFoldersNewestFirst(container);
    if (entries.isEmpty())
        throw Things3Error::databaseNotFound(QStringLiteral("No ThingsData-* directory found in ") + container);
    const QString candidate =
        QDir(entries.first().filePath()).filePath(QStringLiteral("Things Database.thingsdatabase/main.sqlite"));
    if (!QFileInfo::exists(candidate))
        throw Things3Error::databaseNotFound(QStringLiteral("Database file not found at ") + candidate);
    return candidate;
}

} // namespace hourlet::sources
