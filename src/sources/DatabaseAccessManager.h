#pragma once

#include "platform/FolderChooser.h"
#include "sources/DatabaseAccessResult.h"

#include <optional>

namespace hourlet::platform {
class UserDefaults;
}

namespace hourlet::sources {

// Asks the user once for the folder that holds the Things 3 data, remembers it across launches
// in the user defaults and finds the database file in it. Main thread only; nothing throws.
//
// The remembered folder (the "bookmark") is the folder's absolute path as UTF-8 bytes under
// things3DatabaseDirBookmark. Resolving it gives the folder while it exists; access to it is
// granted while it is readable.
class DatabaseAccessManager {
public:
    explicit DatabaseAccessManager(platform::FolderChooser chooser = &platform::chooseFolderWithDialog,
                                   platform::UserDefaults* defaults = nullptr);

    // Shows the folder chooser and acts on the answer.
    DatabaseAccessResult requestAccess();
    // The database file inside the remembered folder, or nothing without a usable one.
    std::optional<QString> restoreAccess();
    // The database file inside a folder: folder/main.sqlite, then
    // folder/Things Database.thingsdatabase/main.sqlite, then the same inside each
    // "ThingsData-" child, newest first.
    static std::optional<QString> resolveDatabasePath(const QString& folder);

    // The folder currently under access, if any.
    const std::optional<QString>& accessingURL() const { return m_accessingURL; }

    // The Things 3 group container in the user's home folder, as copied from a Mac with its path
    // kept; it need not exist.
    static QString thingsContainer();
    // Where the chooser starts: the Things 3 group container when it exists, else the folder
    // chosen last time when that still exists, else the user's home folder.
    QString startFolder() const;
    platform::FolderChooserRequest chooserRequest() const;
    // The Things 3 database this user can reach without choosing a folder: in the group
    // container or in the folder chosen last time. Nothing when there is none.
    std::optional<QString> reachableDatabase() const;

    static const QString bookmarkKey;

private:
    platform::FolderChooser m_chooser;
    platform::UserDefaults& m_defaults;
    std::optional<QString> m_accessingURL;
};

} // namespace hourlet::sources
