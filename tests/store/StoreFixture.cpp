/*
 * Helpers for store tests. They provide a temporary XDG_DATA_HOME that is restored afterwards,
 * local-time QDateTime values, and a log of the sync changes a ScheduleStore reports. Raw SQL
 * helpers over a DatabasePool dump, change and count rows, and the ids of blocks can be listed for
 * comparison.
 */
#include "StoreFixture.h"

#include "platform/db/Record.h"

#include <QDir>
#include <QtTest>

#include <SQLiteCpp/Statement.h>

namespace hourlet::test {

using platform::db::Connection;

// The prior value and whether it was set at all are both kept, so the destructor can tell an empty
// variable from an absent one.
TemporaryDataHome::TemporaryDataHome()
    : m_previous(qgetenv("XDG_DATA_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    // An empty XDG_DATA_HOME means the user's own data folder: never fall back to it.
    if (!m_dir.isValid())
        qFatal("No temporary data folder: %s", qPrintable(m_dir.errorString()));
    // Qt's test mode would redirect standard paths elsewhere; turning it off makes them follow the
    // XDG_DATA_HOME set next.
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

TemporaryDataHome::~TemporaryDataHome()
{
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TemporaryDataHome::supportFolder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("DayslabForThings3"));
}

QDateTime localMoment(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Each reported change is logged as "saved" or "deleted", then its record type and record name.
// allInScheduleZone turns false at the first change that has another zone or owner, and stays
// false.
NoticeLog::NoticeLog(store::ScheduleStore& store)
{
    store.setOnSyncChange([this](const store::SyncChange& change) {
        entries << QStringLiteral("%1 %2 %3")
                       .arg(change.kind == store::SyncChange::Kind::saved ? u"saved" : u"deleted",
                            change.recordType, change.recordID.recordName);
        allInScheduleZone = allInScheduleZone && change.recordID.zoneID.zoneName == u"ScheduleZone"
                            && change.recordID.zoneID.ownerName == platform::cloud::currentUserDefaultName;
    });
}

// Every row of the four tables, ordered by the first column, as "table: v1|v2|…", with NULL
// spelled out. Comparing two snapshots shows any change to the data.
QStringList snapshot(platform::db::DatabasePool& pool)
{
    return pool.read([](Connection& db) {
        QStringList rows;
        for (const char* table : {"timeBlock", "standaloneBlock", "syncTombstone", "timeBlockOrphanCandidate"}) {
            SQLite::Statement query(db, QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)).toStdString());
            while (query.executeStep()) {
                QStringList values;
                for (int i = 0; i < query.getColumnCount(); ++i)
                    values << (query.isColumnNull(i) ? QStringLiteral("NULL") : QString::fromStdString(query.getColumn(i).getString()));
                rows << QStringLiteral("%1: %2").arg(QLatin1String(table), values.join(u'|'));
            }
        }
        return rows;
    });
}

void execute(platform::db::DatabasePool& pool, const QString& sql)
{
    pool.write([&](Connection& db) { db.exec(sql.toStdString()); });
}

qint64 rowCount(platform::db::DatabasePool& pool, const QString& table)
{
    return pool.read([&](Connection& db) {
        // The table name is pasted into the SQL as given.
        SQLite::Statement query(db, QStringLiteral("SELECT count(*) FROM %1").arg(table).toStdString());
        query.executeStep();
        return query.getColumn(0).getInt64();
    });
}

QStringList ids(const QList<store::TimeBlock>& blocks)
{
    QStringList result;
    for (const auto& b : blocks)
        result << b.id;
    return result;
}

QStringList ids(const QList<store::StandaloneBlock>& blocks)
{
    QStringList result;
    for (const auto& b : blocks)
        result << b.id;
    return result;
}

} // namespace hourlet::test
