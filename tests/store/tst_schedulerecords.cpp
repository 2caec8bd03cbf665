// The schedule records: day keys, keyed encoding, hashing and the row form.

#include "StoreFixture.h"
#include "TestSupport.h"

#include "store/ScheduleStore.h"
#include "store/SyncTombstone.h"
#include "store/TimeBlockOrphanCandidate.h"

#include <QJsonDocument>
#include <QtTest>

using namespace hourlet;
using namespace hourlet::test;
using store::ScheduleStore;
using store::StandaloneBlock;
using store::TimeBlock;

class TestScheduleRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with daylight saving, so local midnight and UTC midnight differ.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library reread TZ, so local-time conversions use the zone just set.
        tzset();
    }

    void dayKeyIsTheLocalDate_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("key");
        QTest::newRow("just after midnight") << localMoment(2026, 3, 10, 0, 0, 5) << "2026-03-10";
        QTest::newRow("just before midnight") << localMoment(2026, 3, 9, 23, 59, 55) << "2026-03-09";
        // At 22:30 UTC in summer, Berlin runs on UTC+2, so the local time is 00:30 on the next
        // day. The key follows the local date.
        QTest::newRow("UTC moment of the next local day")
            << QDateTime(QDate(2026, 7, 1), QTime(22, 30), Qt::UTC) << "2026-07-02";
        // A year below 1000 is zero-padded to four digits, so keys keep one fixed width.
        QTest::newRow("small year is padded") << localMoment(987, 1, 2) << "0987-01-02";
    }

    void dayKeyIsTheLocalDate()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, key);
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); // no native digits leak in
        QCOMPARE(ScheduleStore::dateFormatter().string(moment), key);
        QLocale::setDefault(QLocale::c());
        // The formatter is one shared instance, returned on every call.
        QCOMPARE(&ScheduleStore::dateFormatter(), &ScheduleStore::dateFormatter());
    }

    // Zero-padded keys compare as text in the same order as the dates: across a year boundary, and
    // from a one-digit day to a two-digit day.
    void dayKeysSortAsText()
    {
        const auto& f = ScheduleStore::dateFormatter();
        QVERIFY(f.string(localMoment(2025, 12, 31)) < f.string(localMoment(2026, 1, 1)));
        QVERIFY(f.string(localMoment(2026, 3, 9)) < f.string(localMoment(2026, 3, 10)));
    }

    void keyedEncodingRoundTrips()
    {
        // With no colour, the colorIndex key is left out entirely, so seven keys remain.
        const TimeBlock plain{"A", "task", "2026-03-09", 540, 30, std::nullopt, 1.5, 2.25};
        const QJsonObject plainJson = plain.toJson();
        QVERIFY(!plainJson.contains("colorIndex"));
        QCOMPARE(plainJson.keys().size(), 7);
        QCOMPARE(TimeBlock::fromJson(plainJson), plain);

        TimeBlock coloured = plain;
        coloured.colorIndex = -3;
        // A negative colour survives a round trip through JSON text.
        QCOMPARE(TimeBlock::fromJson(QJsonDocument::fromJson(QJsonDocument(coloured.toJson()).toJson()).object()),
                 coloured);

        const StandaloneBlock standalone{"B", "Lunch", "2026-03-09", 720, 60, 0, 3, 4};
        // A standalone block always writes colorIndex, even when it is 0.
        QCOMPARE(standalone.toJson().value("colorIndex").toInteger(), 0);
        QCOMPARE(StandaloneBlock::fromJson(standalone.toJson()), standalone);

        const store::SyncTombstone tombstone = store::SyncTombstone::fromJson({{"id", "C"}, {"recordType", "TimeBlock"}, {"deletedAt", 9.5}});
        QCOMPARE(tombstone.toJson(), QJsonObject({{"id", "C"}, {"recordType", "TimeBlock"}, {"deletedAt", 9.5}}));
        const auto candidate = store::TimeBlockOrphanCandidate::fromJson({{"blockID", "D"}, {"firstMissingAt", 7.0}});
        QCOMPARE(candidate.toJson(), QJsonObject({{"blockID", "D"}, {"firstMissingAt", 7.0}}));
    }

    void keyedDecodingRefusesMissingOrWrongValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: key removed
        QTest::newRow("missing id") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("missing updatedAt") << "updatedAt" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("text start") << "startTime" << QJsonValue("540");
        QTest::newRow("fractional duration") << "duration" << QJsonValue(30.5);
        QTest::newRow("number as date") << "date" << QJsonValue(20260309);
        QTest::newRow("text colour") << "colorIndex" << QJsonValue("red");
    }

    // Each row damages one key, by removing it or giving it a wrong type. Decoding must throw an
    // Error whose description names that key.
    void keyedDecodingRefusesMissingOrWrongValues()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // colorIndex is set to 1, so the colour key exists before a row replaces it.
        QJsonObject object = TimeBlock{"A", "task", "2026-03-09", 540, 30, 1, 1, 2}.toJson();
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        try {
            TimeBlock::fromJson(object);
            QFAIL("decoded a damaged block");
        } catch (const Error& e) {
            QVERIFY2(e.description().contains(key), qPrintable(e.description()));
        }
    }

    void equalBlocksHashAlike()
    {
        // a and b differ only in having no colour versus colour 0. They count as unequal, so the
        // set keeps two entries.
        const TimeBlock a{"A", "task", "2026-03-09", 540, 30, std::nullopt, 1, 2};
        TimeBlock b = a;
        QCOMPARE(qHash(a), qHash(b));
        b.colorIndex = 0;
        QVERIFY(a != b);
        QCOMPARE(QSet<TimeBlock>({a, b, a}).size(), 2);
        const StandaloneBlock s{"S", "Lunch", "2026-03-09", 720, 60, 2, 1, 2};
        QCOMPARE(QSet<StandaloneBlock>({s, s}).size(), 1);
    }

    void rowsReadBackAsWritten()
    {
        TemporaryDataHome home;
        ScheduleStore store(false);
        const TimeBlock plain{"A", "task", "2026-03-09", 540, 30, std::nullopt, 1773043230.125, 1773043231.5};
        const TimeBlock coloured{"B", "task", "2026-03-09", 600, 45, 11, 1.0, 2.0};
        const StandaloneBlock standalone{"C", "Lunch", "2026-03-09", 720, 60, 4, 1.0, 2.0};
        store.applyRemoteTimeBlock(plain);
        store.applyRemoteTimeBlock(coloured);
        store.applyRemoteStandaloneBlock(standalone);
        // The row keeps its column order, with colorIndex last. Fractional times are stored
        // exactly, and a missing colour is stored as NULL.
        QCOMPARE(snapshot(store.dbPool()).first(), QString("timeBlock: A|task|2026-03-09|540|30|1773043230.125|1773043231.5|NULL"));
        QCOMPARE(store.fetchAllTimeBlocks(), QList<TimeBlock>({plain, coloured}));
        QCOMPARE(store.fetchAllStandaloneBlocks(), QList<StandaloneBlock>({standalone}));
        // The standalone table refuses a NULL colour.
        QVERIFY_THROWS_EXCEPTION(platform::db::DatabaseError,
                                 execute(store.dbPool(), "UPDATE standaloneBlock SET colorIndex = NULL"));
    }

    // A value SQLite kept in a form its column does not hold is the row's error: the row never
    // becomes a record with 0 or garbled text in its place. Values the column's type turned into
    // its own kind when written (45.0 into an INTEGER, 100 into a DOUBLE) read normally.
    void damagedValuesAreRowErrors_data()
    {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<bool>("refused");
        const QString timeBlock = QStringLiteral("INSERT INTO timeBlock (id, taskUUID, date, startTime, duration, "
                                                 "createdAt, updatedAt, colorIndex) VALUES (%1)");
        const QString standalone = QStringLiteral("INSERT INTO standaloneBlock (id, title, date, startTime, "
                                                  "duration, colorIndex, createdAt, updatedAt) VALUES (%1)");
        QTest::newRow("text in an integer column")
            << timeBlock.arg("'T', 'task', '2026-03-09', 'nine', 30, 1, 2, NULL") << true;
        QTest::newRow("fraction where an integer belongs")
            << timeBlock.arg("'T', 'task', '2026-03-09', 540, 30.5, 1, 2, NULL") << true;
        QTest::newRow("text in an optional integer column")
            << timeBlock.arg("'T', 'task', '2026-03-09', 540, 30, 1, 2, 'red'") << true;
        QTest::newRow("text in a time column")
            << standalone.arg("'S', 'Lunch', '2026-03-09', 720, 60, 0, 'yesterday', 2") << true;
        QTest::newRow("bytes as an identifier")
            << standalone.arg("X'53', 'Lunch', '2026-03-09', 720, 60, 0, 1, 2") << true;
        QTest::newRow("whole number written as a fraction")
            << timeBlock.arg("'T', 'task', '2026-03-09', 540, 45.0, 1, 2, NULL") << false;
        QTest::newRow("integer in a time column")
            << standalone.arg("'S', 'Lunch', '2026-03-09', 720, 60, 0, 100, 2") << false;
    }

    // A damaged row makes both the full reads and the day load throw DatabaseError, and the lists
    // stay empty. A value the column had already converted reads as one normal block.
    void damagedValuesAreRowErrors()
    {
        QFETCH(QString, insert);
        QFETCH(bool, refused);
        TemporaryDataHome home;
        ScheduleStore store(false);
        execute(store.dbPool(), insert);
        const auto readAll = [&] {
            store.fetchAllTimeBlocks();
            store.fetchAllStandaloneBlocks();
        };
        // Loads the local day that every inserted row carries.
        const auto loadDay = [&] { hourlet::test::waitFor(store.loadBlocks(localMoment(2026, 3, 9))); };
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(platform::db::DatabaseError, readAll());
            QVERIFY_THROWS_EXCEPTION(platform::db::DatabaseError, loadDay());
            QVERIFY(store.timeBlocks().isEmpty());
            QVERIFY(store.standaloneBlocks().isEmpty());
        } else {
            readAll();
            loadDay();
            QCOMPARE(store.timeBlocks().size() + store.standaloneBlocks().size(), 1);
            if (!store.timeBlocks().isEmpty())
                QCOMPARE(store.timeBlocks().first().duration, 45);
            else
                QCOMPARE(store.standaloneBlocks().first().createdAt, 100.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestScheduleRecords)
#include "tst_schedulerecords.moc"
