/*
 * Finds the program's schedule databases and settings file below a given home folder and reads
 * them back for checks. Block rows come from a read-only SQLite connection and become StoredBlock
 * values. Settings go through QSettings in INI format, and describe turns a block list into one
 * line of text. Read failures are not thrown to the caller: they give an empty optional, and the
 * reason is left in m_lastError, which each failed read overwrites.
 */
#include "HourletFiles.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace hourlet::e2e {

QString HourletFiles::dataFolder() const
{
    return QDir(m_home).filePath(QStringLiteral(".local/share/DayslabForThings3"));
}

// demo picks a second database file in the same data folder, so the demo and the real schedule are
// read separately.
QString HourletFiles::schedulePath(bool demo) const
{
    return QDir(dataFolder()).filePath(demo ? QStringLiteral("schedule-demo.sqlite") : QStringLiteral("schedule.sqlite"));
}

QString HourletFiles::settingsPath() const
{
    return QDir(m_home).filePath(QStringLiteral(".config/Dayslab/Hourlet.conf"));
}

QString HourletFiles::cloudAccountPath() const
{
    return QDir(m_home).filePath(QStringLiteral(".config/Dayslab/cloud-account.conf"));
}

std::optional<QList<StoredBlock>> HourletFiles::timeBlocks(bool demo) const
{
    return readBlocks(demo, false);
}

std::optional<QList<StoredBlock>> HourletFiles::standaloneBlocks(bool demo) const
{
    return readBlocks(demo, true);
}

// Both block kinds share this reader because the two queries return the same seven columns in the
// same order. An empty text literal fills the column a table lacks (title for time blocks, task
// UUID for standalone ones), so the loop fills StoredBlock by position.
std::optional<QList<StoredBlock>> HourletFiles::readBlocks(bool demo, bool standalone) const
{
    const QString path = schedulePath(demo);
    // A missing file is reported by its path instead of by an open error, so a caller polling
    // before the program has written the schedule gets a plain reason.
    if (!QFile::exists(path)) {
        m_lastError = path + QStringLiteral(" does not exist");
        return std::nullopt;
    }
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        // Waits up to two seconds on a lock held by the running program instead of failing at
        // once.
        db.setBusyTimeout(2000);
        // Ordering by date, start time and then id keeps the order stable, so two reads of the
        // same rows compare equal.
        const char* sql = standalone
            ? "SELECT id, '', title, date, startTime, duration, colorIndex FROM standaloneBlock ORDER BY date, startTime, id"
            : "SELECT id, taskUUID, '', date, startTime, duration, colorIndex FROM timeBlock ORDER BY date, startTime, id";
        SQLite::Statement query(db, sql);
        QList<StoredBlock> blocks;
        while (query.executeStep()) {
            StoredBlock block;
            block.id = QString::fromStdString(query.getColumn(0).getString());
            block.taskUUID = QString::fromStdString(query.getColumn(1).getString());
            block.title = QString::fromStdString(query.getColumn(2).getString());
            block.date = QString::fromStdString(query.getColumn(3).getString());
            block.startTime = query.getColumn(4).getInt64();
            block.duration = query.getColumn(5).getInt64();
            // A NULL colour leaves colorIndex empty, which stays distinct from colour 0.
            if (!query.getColumn(6).isNull())
                block.colorIndex = query.getColumn(6).getInt64();
            blocks.append(block);
        }
        return blocks;
    } catch (const std::exception& error) {
        m_lastError = QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

void HourletFiles::writeSettings(const QVariantMap& values) const
{
    // Only the given keys are set, and other keys in the file stay. sync writes them out before
    // returning, so a process started afterwards reads them.
    QSettings settings(settingsPath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// Opens the file anew on each call, so it sees what was last written to disk; an absent key gives
// an invalid QVariant.
QVariant HourletFiles::setting(const QString& key) const
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(key);
}

// A time block on date D at 540 for 60 with task T and colour 2 reads "D 540+60 task T colour 2",
// and entries are joined by "; " inside brackets.
QString describe(const QList<StoredBlock>& blocks)
{
    QStringList parts;
    for (const StoredBlock& block : blocks) {
        QString part = QStringLiteral("%1 %2+%3").arg(block.date).arg(block.startTime).arg(block.duration);
        if (!block.title.isEmpty())
            part += QStringLiteral(" \"%1\"").arg(block.title);
        if (!block.taskUUID.isEmpty())
            part += QStringLiteral(" task %1").arg(block.taskUUID);
        // Colour 0 is still printed, because the test is whether the optional holds a value, not
        // what the value is.
        if (block.colorIndex)
            part += QStringLiteral(" colour %1").arg(*block.colorIndex);
        parts.append(part);
    }
    return QStringLiteral("[") + parts.join(QStringLiteral("; ")) + QStringLiteral("]");
}

} // namespace hourlet::e2e
