/*
 * Tests DatabaseAccessManager's search for the database file under a chosen folder, the folder
 * chooser it asks, and how a grant is stored in UserDefaults and restored later. init gives every
 * test a fresh temporary directory and settings file. manager() builds a manager whose chooser
 * records each request in `requests` and answers with `chosen`, so a test scripts the user's
 * answer by setting `chosen` before calling requestAccess. The stored bookmark is checked by
 * reading the settings key directly, and in this setup it holds the granted folder's path as
 * UTF-8.
 */
#include "platform/UserDefaults.h"
#include "sources/DatabaseAccessManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "TestFiles.h"

using namespace hourlet::sources;
using hourlet::platform::FolderChooserRequest;
using hourlet::platform::UserDefaults;
using hourlet::test::setModified;
using hourlet::test::touch;

namespace {

// Name of the database package folder that the search looks for, both directly under the chosen
// folder and inside each "ThingsData-" child.
const QString databaseFolder = QStringLiteral("Things Database.thingsdatabase");



} // namespace

class DatabaseAccessManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<UserDefaults> defaults;
    std::optional<QString> chosen;        // what the chooser answers
    QList<FolderChooserRequest> requests; // what it was asked

    // Test folders live under "folders/", apart from settings.ini at the root of the temporary
    // directory, so removing a test folder never touches the settings.
    QString folder(const QString& name) const { return dir->filePath(u"folders/"_qs + name); }

    // The lambda captures `this` and reads `chosen` when it is called, not when the manager is
    // built, so one manager can get different answers in a row. The manager gets a raw pointer to
    // defaults, which stays alive until the next init.
    DatabaseAccessManager manager()
    {
        return DatabaseAccessManager(
            [this](const FolderChooserRequest& request) {
                requests << request;
                return chosen;
            },
            defaults.get());
    }

    // Reads the persisted value rather than asking the manager, so the tests show what a later
    // launch would find.
    std::optional<QByteArray> bookmark() const { return defaults->dataForKey(u"things3DatabaseDirBookmark"_qs); }

private Q_SLOTS:
    // Runs before every test function. Resetting `chosen` makes the chooser cancel unless a test
    // sets an answer, and clearing `requests` lets each test count only its own chooser calls.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        defaults = std::make_unique<UserDefaults>(
            std::make_unique<QSettings>(dir->filePath(u"settings.ini"_qs), QSettings::IniFormat));
        chosen.reset();
        requests.clear();
    }

    // Each row lists files relative to the chosen root and the path expected back. Together the
    // rows fix the order: a main.sqlite directly in the root, then one in the database folder,
    // then one in a "ThingsData-" child, whose prefix must match exactly in case and dash.
    void searchOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected"); // empty: nothing found

        QTest::newRow("direct file before everything")
            << QStringList{u"main.sqlite"_qs, databaseFolder + u"/main.sqlite"_qs,
                           u"ThingsData-A/"_qs + databaseFolder + u"/main.sqlite"_qs}
            << u"main.sqlite"_qs;
        QTest::newRow("database folder before children")
            << QStringList{databaseFolder + u"/main.sqlite"_qs, u"ThingsData-A/"_qs + databaseFolder + u"/main.sqlite"_qs}
            << databaseFolder + u"/main.sqlite"_qs;
        QTest::newRow("only a child") << QStringList{u"ThingsData-A/"_qs + databaseFolder + u"/main.sqlite"_qs}
                                      << u"ThingsData-A/"_qs + databaseFolder + u"/main.sqlite"_qs;
        QTest::newRow("names in another case or without the dash are ignored")
            << QStringList{u"thingsdata-A/"_qs + databaseFolder + u"/main.sqlite"_qs,
                           u"ThingsDataA/"_qs + databaseFolder + u"/main.sqlite"_qs}
            << QString();
        QTest::newRow("empty folder") << QStringList{} << QString();
    }

    void searchOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        const QString root = folder(u"chosen"_qs);
        QDir().mkpath(root);
        for (const QString& file : files)
            touch(root + u'/' + file);
        // resolveDatabasePath is static and needs neither a chooser nor defaults; the expected
        // path is the root joined with the relative entry.
        const std::optional<QString> found = DatabaseAccessManager::resolveDatabasePath(root);
        if (expected.isEmpty())
            QVERIFY(!found);
        else
            QCOMPARE(found, std::optional<QString>(root + u'/' + expected));
    }

    // OLD holds a database and NEW, the newer folder by modification time, does not, so OLD's file
    // is returned: a newer child without a database is passed over.
    void newestChildWithADatabaseWins()
    {
        const QString root = folder(u"container"_qs);
        const QString older = touch(root + u"/ThingsData-OLD/"_qs + databaseFolder + u"/main.sqlite"_qs);
        QDir().mkpath(root + u"/ThingsData-NEW"_qs);
        QVERIFY(setModified(root + u"/ThingsData-OLD"_qs, 1600000000));
        QVERIFY(setModified(root + u"/ThingsData-NEW"_qs, 1700000000));
        QCOMPARE(DatabaseAccessManager::resolveDatabasePath(root), std::optional<QString>(older));

        // Things 3 moves its data to a newer folder: the next search finds it there.
        const QString newer = touch(root + u"/ThingsData-NEW/"_qs + databaseFolder + u"/main.sqlite"_qs);
        // Creating the database inside NEW changes NEW's modification time, so it is set again and
        // the comparison rests on the two set times alone.
        QVERIFY(setModified(root + u"/ThingsData-NEW"_qs, 1700000000));
        QCOMPARE(DatabaseAccessManager::resolveDatabasePath(root), std::optional<QString>(newer));
    }

    // The chosen folder may be the database package itself, and its main.sqlite is then found as a
    // file directly in the root.
    void choosingTheDatabaseFolderItselfWorks()
    {
        const QString file = touch(folder(databaseFolder + u"/main.sqlite"_qs));
        QCOMPARE(DatabaseAccessManager::resolveDatabasePath(folder(databaseFolder)), std::optional<QString>(file));
    }

    // With `chosen` left empty by init, the chooser answers nothing and requestAccess reports
    // cancelled after exactly one request.
    void chooserIsAskedWithTheTexts()
    {
        DatabaseAccessManager m = manager();
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::cancelled());
        QCOMPARE(requests.size(), 1);
        const FolderChooserRequest& r = requests.first();
        QCOMPARE(r.title, u"Select Things 3 Database Folder"_qs);
        QCOMPARE(r.acceptLabel, u"Grant Access"_qs);
        QCOMPARE(r.message,
                 u"Click Grant Access to give Hourlet read-only access to your Things 3 data. If the panel doesn't "
                 "show the Things folder you copied from your Mac, type its path above: the folder that holds "
                 "\"Things Database.thingsdatabase\" or a \"ThingsData-\" folder."_qs);
        QVERIFY(r.showsHiddenFiles);
        QVERIFY(r.treatsPackagesAsDirectories);
        QVERIFY(DatabaseAccessManager::thingsContainer().endsWith(
            u"/Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"_qs));
    }

    // Without a Things 3 group container in the home folder (the usual case here), the chooser
    // starts in the home folder, or in the folder chosen last time while it exists; the data
    // counts as reachable once a chosen folder holds a database.
    void startFolderAndReachableData()
    {
        // When the group container exists the start folder would be that container, so the
        // home-folder expectations below could not hold.
        if (QFileInfo::exists(DatabaseAccessManager::thingsContainer()))
            QSKIP("this user's home folder holds a Things 3 group container");
        // The home folder the user works in, also when it is not the one of the user database.
        const QByteArray home = qgetenv("HOME");
        // Puts HOME back even when a comparison below fails and returns early, so later tests see
        // the real home folder.
        auto restoreHome = qScopeGuard([home] { qputenv("HOME", home); });
        qputenv("HOME", QFile::encodeName(folder(u"home"_qs)));
        QVERIFY(QDir().mkpath(folder(u"home"_qs)));
        DatabaseAccessManager m = manager();
        QCOMPARE(m.startFolder(), folder(u"home"_qs));
        QCOMPARE(m.reachableDatabase(), std::nullopt);

        const QString database = touch(folder(u"copied/"_qs + databaseFolder + u"/main.sqlite"_qs));
        chosen = folder(u"copied"_qs);
        // A successful grant also moves the start folder to the granted folder, for this request
        // and for the next chooserRequest.
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::granted(database, true));
        QCOMPARE(m.startFolder(), folder(u"copied"_qs));
        QCOMPARE(m.chooserRequest().startFolder, folder(u"copied"_qs));
        QCOMPARE(m.reachableDatabase(), std::optional<QString>(database));

        // Without its database file the folder is no longer reachable, but it stays the start
        // folder for as long as it exists. Once it is removed, the start folder falls back to
        // home.
        QVERIFY(QFile::remove(database));
        QCOMPARE(m.reachableDatabase(), std::nullopt);
        QVERIFY(QDir(folder(u"copied"_qs)).removeRecursively());
        QCOMPARE(m.startFolder(), folder(u"home"_qs));
    }

    // Only a grant writes the bookmark and sets accessingURL. A cancel or a folder without a
    // database leaves the earlier grant in place, and a later grant overwrites it.
    void grantCancelAndNoDatabase()
    {
        const QString first = touch(folder(u"first/main.sqlite"_qs));
        DatabaseAccessManager m = manager();

        chosen = folder(u"first"_qs);
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::granted(first, true));
        QCOMPARE(bookmark(), std::optional<QByteArray>(folder(u"first"_qs).toUtf8()));
        QCOMPARE(m.accessingURL(), std::optional<QString>(folder(u"first"_qs)));

        // Cancelling, or a folder without a database, changes nothing.
        chosen.reset();
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::cancelled());
        QDir().mkpath(folder(u"empty"_qs));
        chosen = folder(u"empty"_qs);
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::noDatabase());
        QCOMPARE(bookmark(), std::optional<QByteArray>(folder(u"first"_qs).toUtf8()));
        QCOMPARE(m.accessingURL(), std::optional<QString>(folder(u"first"_qs)));

        // A second grant replaces the first.
        const QString second = touch(folder(u"second/"_qs + databaseFolder + u"/main.sqlite"_qs));
        chosen = folder(u"second"_qs);
        QCOMPARE(m.requestAccess(), DatabaseAccessResult::granted(second, true));
        QCOMPARE(bookmark(), std::optional<QByteArray>(folder(u"second"_qs).toUtf8()));
        QCOMPARE(m.accessingURL(), std::optional<QString>(folder(u"second"_qs)));
    }

    void restoreAccess()
    {
        // Nothing stored.
        QVERIFY(!manager().restoreAccess());

        // A remembered folder with its database, across a new manager (a new launch).
        const QString file = touch(folder(u"granted/main.sqlite"_qs));
        // Writing the key directly stands for a grant made in an earlier launch; the manager built
        // next has never seen a chooser answer.
        defaults->setData(folder(u"granted"_qs).toUtf8(), u"things3DatabaseDirBookmark"_qs);
        DatabaseAccessManager m = manager();
        QCOMPARE(m.restoreAccess(), std::optional<QString>(file));
        QCOMPARE(m.accessingURL(), std::optional<QString>(folder(u"granted"_qs)));

        // The database is gone: nothing, access ends, the bookmark stays.
        QVERIFY(QFile::remove(file));
        // A remembered folder whose database is gone restores nothing and ends the current access,
        // yet the bookmark is kept for a later try.
        QVERIFY(!m.restoreAccess());
        QVERIFY(!m.accessingURL());
        QCOMPARE(bookmark(), std::optional<QByteArray>(folder(u"granted"_qs).toUtf8()));

        // The folder is gone: nothing, the bookmark stays.
        QVERIFY(QDir(folder(u"granted"_qs)).removeRecursively());
        QVERIFY(!m.restoreAccess());
        QCOMPARE(bookmark(), std::optional<QByteArray>(folder(u"granted"_qs).toUtf8()));
        QVERIFY(requests.isEmpty()); // restoring never asks the user
    }
};

// No widgets are needed, because the chooser is the test's lambda and not a dialog.
QTEST_GUILESS_MAIN(DatabaseAccessManagerTest)
#include "tst_databaseaccessmanager.moc"
