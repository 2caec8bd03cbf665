#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace hourlet::e2e {

// One block as the program stored it.
struct StoredBlock {
    QString id;
    QString taskUUID; // time blocks only
    QString title;    // standalone blocks only
    QString date;
    qint64 startTime = 0;
    qint64 duration = 0;
    std::optional<qint64> colorIndex;
};

// The program's own files below a home folder laid out as DesktopSession makes it: the schedule
// databases and the settings file. The schedule is read through a read-only connection, so the
// running program's writes (in its write-ahead log) are seen and nothing is changed.
class HourletFiles {
public:
    explicit HourletFiles(QString home) : m_home(std::move(home)) {}

    QString dataFolder() const;
    QString schedulePath(bool demo = false) const;
    QString settingsPath() const;
    QString cloudAccountPath() const;

    // The blocks of the schedule; nothing while the file cannot be read (it may not exist yet).
    std::optional<QList<StoredBlock>> timeBlocks(bool demo = false) const;
    std::optional<QList<StoredBlock>> standaloneBlocks(bool demo = false) const;
    QString lastError() const { return m_lastError; }

    // Settings as the program reads them (Qt's INI settings file).
    void writeSettings(const QVariantMap& values) const;
    QVariant setting(const QString& key) const;

private:
    std::optional<QList<StoredBlock>> readBlocks(bool demo, bool standalone) const;
    QString m_home;
    mutable QString m_lastError;
};

// The blocks as "start+duration" texts, for readable comparisons in failure messages.
QString describe(const QList<StoredBlock>& blocks);

} // namespace hourlet::e2e
