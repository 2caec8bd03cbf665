#pragma once

#include <QStringList>
#include <QtMessageHandler>

namespace hourlet::test {

// Collects the messages of the sync log category while it exists, as "<level>: <text>" with
// level "info", "warning" or "error" (debug lines are dropped); other categories pass on.
class SyncLogCapture {
public:
    SyncLogCapture();
    ~SyncLogCapture();
    SyncLogCapture(const SyncLogCapture&) = delete;
    SyncLogCapture& operator=(const SyncLogCapture&) = delete;

    QStringList lines() const;
    // How many lines equal line exactly.
    int count(const QString& line) const;
    // How many lines start with prefix.
    int countStartingWith(const QString& prefix) const;

private:
    QtMessageHandler m_previous;
};

} // namespace hourlet::test
