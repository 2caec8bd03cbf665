#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <memory>
#include <optional>

namespace hourlet::test {

// One TMTask row; a test names only what it needs, the rest reads like an ordinary open to-do.
// Every member has an initializer, so designated initializers may leave any of them out.
struct ThingsTaskRow {
    QString uuid{};                          // generated when empty
    std::optional<QString> title{};
    std::optional<QString> notes{};
    qint64 type = 0;                       // 0 to-do, 1 project, 2 heading
    qint64 status = 0;                     // 0 open, 2 cancelled, 3 completed
    qint64 trashed = 0;
    std::optional<qint64> start = 1;       // 0 inbox, 1 anytime, 2 someday
    std::optional<QDate> startDate{};
    std::optional<QDate> deadline{};
    std::optional<qint64> rawStartDate{};    // a packed value written as it is
    std::optional<qint64> rawDeadline{};
    std::optional<qint64> todayIndex = 0;
    std::optional<QString> project{};
    std::optional<QString> area{};
    std::optional<QString> heading{};
    std::optional<qint64> checklistItemsCount = 0;
    std::optional<qint64> openChecklistItemsCount = 0;
    std::optional<double> creationDate = 1700000000.0;
    std::optional<double> userModificationDate = 1700000000.0;
    std::optional<double> stopDate{};
    std::optional<qint64> index{};           // next free index when absent
    std::optional<QString> repeatingTemplate{};  // rt1_repeatingTemplate: an instance of a repeating to-do
    std::optional<QByteArray> recurrenceRule{};  // rt1_recurrenceRule: the template itself
};

// Writes a Things 3 database (main.sqlite, write-ahead logging) with the tables and columns the
// reader queries. The builder keeps its connection open, as a running Things 3 does, so the
// "-wal" file exists until it is closed.
class ThingsDatabaseBuilder {
public:
    // Creates the file with the full schema. Tables named in `without` are left out.
    explicit ThingsDatabaseBuilder(const QString& path, const QStringList& without = {});
    // Creates the tables that were left out.
    void addMissingTables();
    ~ThingsDatabaseBuilder();

    QString path() const { return m_path; }

    QString addArea(const QString& title);
    // A null title writes NULL.
    QString addProject(const QString& title, ThingsTaskRow row = {});
    QString addHeading(const QString& title, const QString& project, ThingsTaskRow row = {});
    QString addTask(ThingsTaskRow row);
    // A tag; a null title writes NULL.
    QString addTag(const QString& title, const std::optional<QString>& shortcut = std::nullopt);
    void linkTag(const QString& task, const QString& tag);
    void exec(const QString& sql);

    // Begins and ends one transaction around many additions (benchmarks).
    void beginBatch();
    void endBatch();

    // Checkpoints and closes the connection; SQLite removes the "-wal" file.
    void close();
    // Closes without a checkpoint, as a Things 3 that quits mid-way might: the latest
    // transactions stay in the "-wal" file, which a writing reader would fold into the file.
    void closeLeavingWal();

    // Things 3's packed day: year << 16 | month << 12 | day << 7.
    static qint64 packedDay(const QDate& day);

private:
    QString nextUuid(const char* prefix);
    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
    QStringList m_without;
    qint64 m_nextIndex = 1;
    qint64 m_nextId = 1;
};

} // namespace hourlet::test
