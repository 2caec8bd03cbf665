/*
 * Tests the settings wrapper over an INI file in a temporary folder. Defaults registered in memory
 * answer for keys that are absent. Typed values that are written and synchronized come back from a
 * fresh instance over the same file. Text that does not parse as a number reads as zero. All tests
 * share one file that lasts as long as the test object, so a later test sees what an earlier one
 * left.
 */
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>

using hourlet::platform::UserDefaults;

class UserDefaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One path for the whole run, so keys written in one test are still in the file for the tests
    // after it.
    QString file() const { return dir.filePath(u"settings.ini"_qs); }
    std::unique_ptr<UserDefaults> open() const
    {
        // Each call wraps a new QSettings over the same INI file, so a second instance sees only
        // what an earlier one wrote to disk.
        return std::make_unique<UserDefaults>(std::make_unique<QSettings>(file(), QSettings::IniFormat));
    }

private Q_SLOTS:
    void registeredDefaultsAnswerForMissingKeys()
    {
        auto defaults = open();
        defaults->registerDefaults({{u"startHour"_qs, 9}, {u"textScale"_qs, 1.0}, {u"hide"_qs, true}});
        QCOMPARE(defaults->integerForKey(u"startHour"_qs), 9);
        QCOMPARE(defaults->doubleForKey(u"textScale"_qs), 1.0);
        QVERIFY(defaults->boolForKey(u"hide"_qs));
        // A key that is neither stored nor registered reads as zero for numbers, and as an empty
        // optional for text and for bytes.
        QCOMPARE(defaults->integerForKey(u"unknown"_qs), 0);
        QVERIFY(!defaults->stringForKey(u"unknown"_qs));
        QVERIFY(!defaults->dataForKey(u"unknown"_qs));
    }

    // Values come back from the settings file with their meaning, though INI keeps only text.
    void valuesSurviveTheFile()
    {
        {
            auto defaults = open();
            defaults->setInteger(23, u"startHour"_qs);
            defaults->setDouble(1.25, u"textScale"_qs);
            defaults->setBool(false, u"hide"_qs);
            defaults->setString(u"2026-03-10"_qs, u"lastCarryForwardDate"_qs);
            // The explicit length of 6 keeps the embedded zero byte, which checks that binary data
            // passes whole through a text-only format.
            defaults->setData(QByteArray("/a/b\0c", 6), u"bookmark"_qs);
            // Written to the file before this instance is destroyed, so the instance reopened
            // below reads these values.
            defaults->synchronize();
        }
        auto defaults = open();
        // A registered default must not override a stored value: hide was stored as false above.
        defaults->registerDefaults({{u"hide"_qs, true}});
        QCOMPARE(defaults->integerForKey(u"startHour"_qs), 23);
        QCOMPARE(defaults->doubleForKey(u"textScale"_qs), 1.25);
        QVERIFY(!defaults->boolForKey(u"hide"_qs)); // the stored value, not the default
        QCOMPARE(defaults->stringForKey(u"lastCarryForwardDate"_qs), std::optional<QString>(u"2026-03-10"_qs));
        QCOMPARE(defaults->dataForKey(u"bookmark"_qs), std::optional<QByteArray>(QByteArray("/a/b\0c", 6)));
        QVERIFY(!defaults->dataForKey(u"lastCarryForwardDate"_qs)); // text is not data
        defaults->removeObjectForKey(u"startHour"_qs);
        // Once removed, with no default registered for it, the key reads as zero.
        QCOMPARE(defaults->integerForKey(u"startHour"_qs), 0);
    }

    void unreadableNumbersReadAsZero()
    {
        auto defaults = open();
        // Text that is not a number reads as 0 whether it is read as a double, an integer or a
        // bool, while the text "7" reads as the integer 7.
        defaults->setString(u"abc"_qs, u"textScale"_qs);
        QCOMPARE(defaults->doubleForKey(u"textScale"_qs), 0.0);
        QCOMPARE(defaults->integerForKey(u"textScale"_qs), 0);
        QVERIFY(!defaults->boolForKey(u"textScale"_qs));
        defaults->setString(u"7"_qs, u"appearanceMode"_qs);
        QCOMPARE(defaults->integerForKey(u"appearanceMode"_qs), 7);
    }
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
