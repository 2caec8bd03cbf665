#pragma once

#include <QString>

namespace hourlet::test {

// Holds back the next read of one database file that runs off the main thread, once that read
// has begun its transaction (so it reads the file as it was), until released. It reaches every
// SQLite connection the process opens after install(), whoever opens them, so it also holds
// reads of pools that the code under test makes itself.
class ReadGate {
public:
    // Call once before the connections to be held are opened.
    static void install();

    explicit ReadGate(const QString& databasePath);
    // Lets a held read go, so that a failed test never leaves a reader thread held.
    ~ReadGate();
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    [[nodiscard]] bool waitUntilHeld(int timeoutMs = 10000);
    void release();
};

} // namespace hourlet::test
