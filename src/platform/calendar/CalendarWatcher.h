#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace hourlet::platform::calendar {

// Watches calendar files and folders and reports a burst of changes once, after it has been
// quiet for the debounce interval.
class CalendarWatcher : public QObject {
    Q_OBJECT

public:
    explicit CalendarWatcher(QObject* parent = nullptr);

    // Watches exactly these paths from now on.
    void watch(const QStringList& files, const QStringList& folders);

    void setDebounceInterval(int milliseconds);
    int debounceInterval() const;

Q_SIGNALS:
    // The files named by the watcher as changed during the burst (folders only tell that
    // something inside them changed).
    void burstEnded(const QSet<QString>& changedFiles);

private:
    void noteChange(const QString& path, bool isFile);
    void finishBurst();

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QSet<QString> m_changedFiles;
};

} // namespace hourlet::platform::calendar
