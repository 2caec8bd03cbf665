/*
 * Tests the Workspace lookups of installed applications and the bundled symbol icons. Each test
 * gets an empty temporary root, with XDG_DATA_HOME at root/home and XDG_DATA_DIRS naming
 * root/first, a relative entry and root/second. The folder list and desktop-file lookups are
 * checked against files the test writes there. The symbol tests hide every icon theme, so each
 * symbol must be drawn from the bundled set, both plain and tinted.
 */
#include "platform/SymbolIcon.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace hourlet::platform;

namespace {

void writeDesktopFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Example\nExec=example\n");
}

// Counts the pixels a colour reaches, so an empty drawing is told from a real one.
int coveredPixels(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return covered;
}

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private slots:
    void init()
    {
        // Emptying the root before each test keeps files from earlier rows away; without it the
        // "not installed" row would find the file the first rows wrote.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        qputenv("XDG_DATA_HOME", QDir(m_root.path()).filePath("home").toUtf8());
        qputenv("XDG_DATA_DIRS", (QDir(m_root.path()).filePath("first") + ":relative/ignored:"
                                  + QDir(m_root.path()).filePath("second"))
                                     .toUtf8());
    }

    void applicationFoldersComeFromTheEnvironment()
    {
        // The relative entry in XDG_DATA_DIRS is dropped, and the user folder comes before the
        // system folders, which keep the variable's order.
        const QStringList expected{
            QDir(m_root.path()).filePath("home/applications"),
            QDir(m_root.path()).filePath("first/applications"),
            QDir(m_root.path()).filePath("second/applications"),
        };
        QCOMPARE(Workspace::applicationFolders(), expected);

        qunsetenv("XDG_DATA_DIRS");
        // With XDG_DATA_DIRS unset, the list falls back to defaults that include the two usual
        // system folders.
        QVERIFY(Workspace::applicationFolders().contains("/usr/share/applications"));
        QVERIFY(Workspace::applicationFolders().contains("/usr/local/share/applications"));
    }

    void lookupByDesktopFileID_data()
    {
        QTest::addColumn<QString>("installedAt"); // relative to the temporary root; empty: nothing
        QTest::addColumn<QString>("desktopFileID");
        QTest::addColumn<bool>("found");
        QTest::newRow("system folder") << "second/applications/org.example.App.desktop" << "org.example.App.desktop" << true;
        QTest::newRow("user folder") << "home/applications/org.example.App.desktop" << "org.example.App.desktop" << true;
        // A dash in the ID may stand for a sub-folder: org.example.App-setapp.desktop is found as
        // org.example.App/setapp.desktop.
        QTest::newRow("dash as sub-folder") << "first/applications/org.example.App/setapp.desktop"
                                            << "org.example.App-setapp.desktop" << true;
        QTest::newRow("other application") << "first/applications/org.example.Other.desktop" << "org.example.App.desktop"
                                           << false;
        QTest::newRow("not installed") << "" << "org.example.App.desktop" << false;
        // A folder named like the ID does not count as the file.
        QTest::newRow("folder of that name") << "first/applications/org.example.App.desktop/x.desktop"
                                             << "org.example.App.desktop" << false;
        // An ID is a file name: a path in it must not reach outside the application folders.
        QTest::newRow("path in the ID") << "first/escape.desktop" << "../escape.desktop" << false;
        // Without the .desktop suffix nothing is found, even when a file of exactly that name
        // exists.
        QTest::newRow("not a desktop file") << "first/applications/org.example.App" << "org.example.App" << false;
    }

    void lookupByDesktopFileID()
    {
        QFETCH(QString, installedAt);
        QFETCH(QString, desktopFileID);
        QFETCH(bool, found);
        // An empty installedAt writes nothing, so the lookup must fail.
        if (!installedAt.isEmpty())
            writeDesktopFile(QDir(m_root.path()).filePath(installedAt));
        const std::optional<QString> location = Workspace::urlForApplication(desktopFileID);
        QCOMPARE(location.has_value(), found);
        if (found)
            QCOMPARE(*location, QFileInfo(QDir(m_root.path()).filePath(installedAt)).absoluteFilePath());
    }

    void theUserFolderComesFirst()
    {
        writeDesktopFile(QDir(m_root.path()).filePath("second/applications/org.example.App.desktop"));
        writeDesktopFile(QDir(m_root.path()).filePath("home/applications/org.example.App.desktop"));
        // With the same ID in the user folder and a system folder, the user's file wins.
        QCOMPARE(Workspace::urlForApplication("org.example.App.desktop").value(),
                 QDir(m_root.path()).filePath("home/applications/org.example.App.desktop"));
    }

    void anInvalidAddressOpensNothing()
    {
        QVERIFY(!Workspace::openURL(QUrl()));
    }

    void everySymbolIsDrawnWithoutAnIconTheme_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const char* name : {"calendar", "checkmark.circle", "chevron.left", "chevron.right", "chevron.down", "clock",
                                 "clock.badge.checkmark", "exclamationmark.triangle", "folder", "questionmark.circle",
                                 "star.fill", "xmark.circle.fill", "tray.fill", "circle.circle.fill", "archivebox.fill"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everySymbolIsDrawnWithoutAnIconTheme()
    {
        QFETCH(QString, symbol);
        // An empty search folder and an unknown theme name leave no theme to draw from, so only
        // the bundled drawing can give a picture.
        QIcon::setThemeSearchPaths({QDir(m_root.path()).filePath("no-themes")});
        QIcon::setThemeName(QStringLiteral("none"));
        QVERIFY(bundledSymbolNames().contains(symbol));

        const QIcon icon = symbolIcon(symbol);
        QVERIFY(!icon.isNull());
        const int covered = coveredPixels(icon.pixmap(24, 24).toImage());
        // More than 20 of the 576 pixels tells a drawing from an empty picture; the count is
        // printed on failure.
        QVERIFY2(covered > 20, qPrintable(QString::number(covered)));

        // Tinted: every drawn pixel has the colour asked for.
        const QImage tinted = symbolPixmap(symbol, 24, QColor(255, 0, 0)).toImage();
        QCOMPARE(tinted.size(), QSize(24, 24));
        // Tinting changes the colour only: the same pixels are covered as in the untinted icon.
        QCOMPARE(coveredPixels(tinted), covered);
        for (int y = 0; y < tinted.height(); ++y)
            for (int x = 0; x < tinted.width(); ++x)
                if (qAlpha(tinted.pixel(x, y)) == 255)
                    QCOMPARE(QColor(tinted.pixel(x, y)), QColor(255, 0, 0));
    }

    void anUnknownSymbolHasNoIcon()
    {
        QVERIFY(bundledSymbolIcon(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
        // A name with a path in it finds no icon, just as an unknown name does.
        QVERIFY(bundledSymbolIcon(QStringLiteral("../hourlet")).isNull());
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
