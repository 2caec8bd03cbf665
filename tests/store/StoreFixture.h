#pragma once

#include "platform/db/DatabasePool.h"
#include "store/ScheduleStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace hourlet::test {

// Points the user's data location at a fresh temporary folder for the fixture's life, so the
// store's files never touch the real ones.
class TemporaryDataHome {
public:
    TemporaryDataHome();
    ~TemporaryDataHome();
    QString path() const { return m_dir.path(); }
    // The program's data folder inside it ("DayslabForThings3").
    QString supportFolder() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// A moment of a local day.
QDateTime localMoment(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// Records every change notice of a store as "saved TimeBlock <id>" / "deleted StandaloneBlock <id>".
class NoticeLog {
public:
    explicit NoticeLog(store::ScheduleStore& store);
    QStringList entries;
    // Whether every notice named the schedule zone of the current user.
    bool allInScheduleZone = true;
};

// Every row of the four schedule tables as text, in key order: two equal snapshots mean the
// schedule was left untouched.
QStringList snapshot(platform::db::DatabasePool& pool);

// Runs SQL outside the store, in one write transaction.
void execute(platform::db::DatabasePool& pool, const QString& sql);

qint64 rowCount(platform::db::DatabasePool& pool, const QString& table);

QStringList ids(const QList<store::TimeBlock>& blocks);
QStringList ids(const QList<store::StandaloneBlock>& blocks);

} // namespace hourlet::test
