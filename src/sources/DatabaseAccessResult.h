#pragma once

#include <QString>

namespace hourlet::sources {

// The outcome of asking the user for the Things 3 folder.
struct DatabaseAccessResult {
    enum class Kind { cancelled, noDatabase, granted };

    Kind kind = Kind::cancelled;
    QString path;               // granted: the database file found in the chosen folder
    bool bookmarkSaved = false; // granted: the folder is remembered for later launches

    static DatabaseAccessResult cancelled() { return {Kind::cancelled, {}, false}; }
    static DatabaseAccessResult noDatabase() { return {Kind::noDatabase, {}, false}; }
    static DatabaseAccessResult granted(QString path, bool bookmarkSaved)
    {
        return {Kind::granted, std::move(path), bookmarkSaved};
    }

    friend bool operator==(const DatabaseAccessResult&, const DatabaseAccessResult&) = default;
};

} // namespace hourlet::sources
