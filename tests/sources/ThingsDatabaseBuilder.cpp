/*
 * Builds a Things 3 style SQLite database for tests. The constructor opens or creates the file in
 * WAL mode and creates the tables from tables, skipping named ones that addMissingTables can add
 * later. The add methods then insert rows with generated uuids and shared index counters, and
 * return the uuid for linking. The connection stays open until close or closeLeavingWal.
 */
#include "ThingsDatabaseBuilder.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>


namespace hourlet::test {

namespace {

// The columns of a current Things 3 database that matter to the reader, plus a few of the
// others so that the queries run against realistic tables.
const char* const createTask =
    "CREATE TABLE TMTask (uuid TEXT PRIMARY KEY, leavesTombstone INTEGER, creationDate REAL, "
    "userModificationDate REAL, type INTEGER, status INTEGER, stopDate REAL, trashed INTEGER, "
    "title TEXT, notes TEXT, notesSync INTEGER, cachedTags BLOB, start INTEGER, startDate INTEGER, "
    "startBucket INTEGER, reminderTime INTEGER, lastReminderInteractionDate REAL, deadline INTEGER, "
    "deadlineSuppressionDate INTEGER, t2_deadlineOffset INTEGER, \"index\" INTEGER, todayIndex INTEGER, "
    "todayIndexReferenceDate INTEGER, area TEXT, project TEXT, heading TEXT, contact TEXT, "
    "untrashedLeafActionsCount INTEGER, openUntrashedLeafActionsCount INTEGER, checklistItemsCount INTEGER, "
    "openChecklistItemsCount INTEGER, rt1_repeatingTemplate TEXT, rt1_recurrenceRule BLOB, "
    "rt1_instanceCreationStartDate INTEGER, rt1_instanceCreationPaused INTEGER, "
    "rt1_instanceCreationCount INTEGER, rt1_afterCompletionReferenceDate INTEGER, rt1_nextInstanceStartDate INTEGER, "
    "experimental BLOB, repeater BLOB, repeaterMigrationDate REAL)";
const char* const createArea =
    "CREATE TABLE TMArea (uuid TEXT PRIMARY KEY, title TEXT, visible INTEGER, \"index\" INTEGER, "
    "cachedTags BLOB, experimental BLOB)";
const char* const createTag =
    "CREATE TABLE TMTag (uuid TEXT PRIMARY KEY, title TEXT, shortcut TEXT, usedDate REAL, parent TEXT, "
    "\"index\" INTEGER, experimental BLOB)";
const char* const createTaskTag = "CREATE TABLE TMTaskTag (tasks TEXT NOT NULL, tags TEXT NOT NULL)";

// Table names paired with their CREATE statements; the constructor and addMissingTables match the
// names against the without list.
const std::pair<const char*, const char*> tables[] = {
    {"TMTask", createTask}, {"TMArea", createArea}, {"TMTag", createTag}, {"TMTaskTag", createTaskTag}};

// Binds NULL for an empty optional. Otherwise text is bound as UTF-8, a byte array as a blob, a
// double as a real, and any other type as a 64-bit integer.
template<class T>
void bindOptional(SQLite::Statement& statement, int index, const std::optional<T>& value)
{
    if (!value) {
        statement.bind(index);
    } else if constexpr (std::is_same_v<T, QString>) {
        statement.bind(index, value->toStdString());
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        statement.bind(index, value->constData(), int(value->size()));
    } else if constexpr (std::is_same_v<T, double>) {
        statement.bind(index, *value);
    } else {
        statement.bind(index, static_cast<int64_t>(*value));
    }
}

// A raw packed value wins over a date: with startDate and rawStartDate both set, the raw one is
// written unchanged.
std::optional<qint64> packed(const std::optional<QDate>& day, const std::optional<qint64>& raw)
{
    if (raw)
        return raw;
    if (day)
        return ThingsDatabaseBuilder::packedDay(*day);
    return std::nullopt;
}

} // namespace

ThingsDatabaseBuilder::ThingsDatabaseBuilder(const QString& path, const QStringList& without)
    : m_path(path),
      m_db(std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)),
      m_without(without)
{
    // Write-ahead logging keeps new rows in the "-wal" file until a checkpoint, which
    // closeLeavingWal relies on.
    m_db->exec("PRAGMA journal_mode = WAL");
    for (const auto& [name, sql] : tables) {
        if (!without.contains(QLatin1String(name)))
            m_db->exec(sql);
    }
}

void ThingsDatabaseBuilder::addMissingTables()
{
    for (const auto& [name, sql] : tables) {
        if (m_without.contains(QLatin1String(name)))
            m_db->exec(sql);
    }
    // Clearing the list makes a second call create nothing.
    m_without.clear();
}

ThingsDatabaseBuilder::~ThingsDatabaseBuilder() = default;

QString ThingsDatabaseBuilder::nextUuid(const char* prefix)
{
    // One counter serves every prefix, zero-padded to four digits: an area added before a task
    // gives area-0001 and task-0002.
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(m_nextId++, 4, 10, QLatin1Char('0'));
}

QString ThingsDatabaseBuilder::addArea(const QString& title)
{
    const QString uuid = nextUuid("area");
    SQLite::Statement insert(*m_db, "INSERT INTO TMArea (uuid, title, visible, \"index\") VALUES (?, ?, 1, ?)");
    insert.bind(1, uuid.toStdString());
    insert.bind(2, title.toStdString());
    // m_nextIndex is shared by areas, tags and tasks without an index, so the values they take do
    // not repeat among themselves.
    insert.bind(3, static_cast<int64_t>(m_nextIndex++));
    insert.exec();
    return uuid;
}

QString ThingsDatabaseBuilder::addProject(const QString& title, ThingsTaskRow row)
{
    row.type = 1;
    // A null title writes NULL; an empty but non-null one is written as an empty string.
    row.title = title.isNull() ? std::nullopt : std::optional<QString>(title);
    // A uuid set by the caller is kept.
    if (row.uuid.isEmpty())
        row.uuid = nextUuid("project");
    return addTask(std::move(row));
}

QString ThingsDatabaseBuilder::addHeading(const QString& title, const QString& project, ThingsTaskRow row)
{
    row.type = 2;
    row.title = title;
    row.project = project;
    if (row.uuid.isEmpty())
        row.uuid = nextUuid("heading");
    return addTask(std::move(row));
}

QString ThingsDatabaseBuilder::addTask(ThingsTaskRow row)
{
    if (row.uuid.isEmpty())
        row.uuid = nextUuid("task");
    // leavesTombstone and the two leaf-action counts are fixed at 0; the other columns take the
    // bound values below.
    SQLite::Statement insert(*m_db,
        "INSERT INTO TMTask (uuid, leavesTombstone, creationDate, userModificationDate, type, status, stopDate, "
        "trashed, title, notes, start, startDate, deadline, \"index\", todayIndex, area, project, heading, "
        "checklistItemsCount, openChecklistItemsCount, rt1_repeatingTemplate, rt1_recurrenceRule, "
        "untrashedLeafActionsCount, openUntrashedLeafActionsCount) "
        "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)");
    // The binds follow the column order of the statement, so a new column needs a new placeholder
    // and a bind at the same position.
    int i = 1;
    insert.bind(i++, row.uuid.toStdString());
    bindOptional(insert, i++, row.creationDate);
    bindOptional(insert, i++, row.userModificationDate);
    insert.bind(i++, static_cast<int64_t>(row.type));
    insert.bind(i++, static_cast<int64_t>(row.status));
    bindOptional(insert, i++, row.stopDate);
    insert.bind(i++, static_cast<int64_t>(row.trashed));
    bindOptional(insert, i++, row.title);
    bindOptional(insert, i++, row.notes);
    bindOptional(insert, i++, row.start);
    bindOptional(insert, i++, packed(row.startDate, row.rawStartDate));
    bindOptional(insert, i++, packed(row.deadline, row.rawDeadline));
    // value_or evaluates its argument first, so the counter advances even when the row gives its
    // own index.
    insert.bind(i++, static_cast<int64_t>(row.index.value_or(m_nextIndex++)));
    bindOptional(insert, i++, row.todayIndex);
    bindOptional(insert, i++, row.area);
    bindOptional(insert, i++, row.project);
    bindOptional(insert, i++, row.heading);
    bindOptional(insert, i++, row.checklistItemsCount);
    bindOptional(insert, i++, row.openChecklistItemsCount);
    bindOptional(insert, i++, row.repeatingTemplate);
    bindOptional(insert, i++, row.recurrenceRule);
    insert.exec();
    return row.uuid;
}

QString ThingsDatabaseBuilder::addTag(const QString& title, const std::optional<QString>& shortcut)
{
    const QString uuid = nextUuid("tag");
    SQLite::Statement insert(*m_db, "INSERT INTO TMTag (uuid, title, shortcut, \"index\") VALUES (?, ?, ?, ?)");
    insert.bind(1, uuid.toStdString());
    bindOptional(insert, 2, title.isNull() ? std::nullopt : std::optional<QString>(title));
    bindOptional(insert, 3, shortcut);
    insert.bind(4, static_cast<int64_t>(m_nextIndex++));
    insert.exec();
    return uuid;
}

void ThingsDatabaseBuilder::linkTag(const QString& task, const QString& tag)
{
    SQLite::Statement insert(*m_db, "INSERT INTO TMTaskTag (tasks, tags) VALUES (?, ?)");
    insert.bind(1, task.toStdString());
    insert.bind(2, tag.toStdString());
    insert.exec();
}

void ThingsDatabaseBuilder::exec(const QString& sql)
{
    m_db->exec(sql.toStdString());
}

void ThingsDatabaseBuilder::beginBatch()
{
    m_db->exec("BEGIN");
}

void ThingsDatabaseBuilder::endBatch()
{
    m_db->exec("COMMIT");
}

void ThingsDatabaseBuilder::close()
{
    m_db.reset();
}

void ThingsDatabaseBuilder::closeLeavingWal()
{
    // Turning off both the checkpoint on close and the automatic checkpoint leaves the latest
    // transactions in the "-wal" file.
    sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db->exec("PRAGMA wal_autocheckpoint = 0");
    m_db.reset();
}

qint64 ThingsDatabaseBuilder::packedDay(const QDate& day)
{
    // Example: 2024-05-10 gives 2024 << 16 = 132644864, 5 << 12 = 20480 and 10 << 7 = 1280,
    // together 132666624; the low seven bits stay zero.
    return (qint64(day.year()) << 16) | (qint64(day.month()) << 12) | (qint64(day.day()) << 7);
}

} // namespace hourlet::test
