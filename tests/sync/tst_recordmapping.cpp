/*
 * Tests how TimeBlockMapping and StandaloneBlockMapping turn store blocks into cloud Records and
 * back. makeRecord builds a fresh record, applyToRecord writes a block over a record taken from
 * the server, and fromRecord reads a record back or gives nothing when a needed field is unusable.
 * The data-driven cases start from the sample time block's record and replace one field each, so
 * every row shows how reading treats a wrong type, a missing value or a number out of range. A
 * record whose type name differs even by case or a trailing space is read by neither mapping.
 */
#include "store/SyncChange.h"
#include "sync/StandaloneBlockMapping.h"
#include "sync/TimeBlockMapping.h"

#include <QTest>

#include <limits>

using namespace hourlet;
using namespace hourlet::sync;
using platform::cloud::Record;
using platform::cloud::RecordValue;
using store::StandaloneBlock;
using store::TimeBlock;

// Lets QTest data columns carry an optional RecordValue; an empty optional stands for the field
// being removed from the record.
Q_DECLARE_METATYPE(std::optional<RecordValue>)

namespace {

// Its start of 540 and colour of 3 are what the field cases expect back whenever the replaced
// field leaves them alone.
TimeBlock sampleTimeBlock()
{
    return TimeBlock{QStringLiteral("5E0C1B4A-0000-4000-8000-000000000001"), QStringLiteral("TASK-1"),
                     QStringLiteral("2026-03-10"), 540, 90, 3, 1700000000.25, 1700000100.5};
}

// Its colour of 7 is replaced in the colour cases, which then expect 2 back from a double 2.9.
StandaloneBlock sampleStandaloneBlock()
{
    return StandaloneBlock{QStringLiteral("5E0C1B4A-0000-4000-8000-000000000002"), QStringLiteral("Lunch"),
                           QStringLiteral("2026-03-10"), 720, 45, 7, 1700000000.0, 1700000200.0};
}

} // namespace

class TestRecordMapping : public QObject {
    Q_OBJECT

private slots:
    // A block without a colour must give a record without the colorIndex key, not one holding some
    // default.
    void timeBlockRoundTrips_data()
    {
        QTest::addColumn<std::optional<qint64>>("colorIndex");
        QTest::newRow("with colour") << std::optional<qint64>(3);
        QTest::newRow("without colour") << std::optional<qint64>();
    }

    void timeBlockRoundTrips()
    {
        QFETCH(std::optional<qint64>, colorIndex);
        TimeBlock block = sampleTimeBlock();
        block.colorIndex = colorIndex;
        const Record record = TimeBlockMapping::makeRecord(block);
        QCOMPARE(record.recordType(), QStringLiteral("TimeBlock"));
        // The record ID comes from the block's id through scheduleRecordID, and the change tag is
        // empty because no server has stored the record yet.
        QCOMPARE(record.recordID(), store::SyncChange::scheduleRecordID(block.id));
        QCOMPARE(record.recordID().zoneID.zoneName, QStringLiteral("ScheduleZone"));
        QVERIFY(record.changeTag().isEmpty());
        QCOMPARE(record.value(QStringLiteral("colorIndex")).has_value(), colorIndex.has_value());
        // The id travels only in the record ID, never as a field of its own.
        QCOMPARE(record.allKeys().contains(QStringLiteral("id")), false);
        QCOMPARE(std::get<double>(*record.value(QStringLiteral("updatedAt"))), block.updatedAt);
        QCOMPARE(std::get<qint64>(*record.value(QStringLiteral("startTime"))), block.startTime);
        // Reading the record must rebuild the very same block, an absent colour included.
        QCOMPARE(TimeBlockMapping::fromRecord(record), std::optional<TimeBlock>(block));
    }

    void standaloneBlockRoundTrips()
    {
        const StandaloneBlock block = sampleStandaloneBlock();
        const Record record = StandaloneBlockMapping::makeRecord(block);
        QCOMPARE(record.recordType(), QStringLiteral("StandaloneBlock"));
        QCOMPARE(record.allKeys().size(), 7);
        QCOMPARE(StandaloneBlockMapping::fromRecord(record), std::optional<StandaloneBlock>(block));
        // TimeBlockMapping refuses this record because its type is StandaloneBlock.
        QCOMPARE(TimeBlockMapping::fromRecord(record), std::optional<TimeBlock>());
    }

    void applyToRecordKeepsServerIdentity()
    {
        Record server = TimeBlockMapping::makeRecord(sampleTimeBlock());
        server.setChangeTag(QStringLiteral("tag-7"));
        server.setText(QStringLiteral("note"), QStringLiteral("kept"));
        TimeBlock changed = sampleTimeBlock();
        changed.colorIndex.reset();
        changed.startTime = 600;
        // The block is written over the server's record, so the change tag and record ID that tie
        // the save to the server's version stay as they were.
        const Record written = TimeBlockMapping::applyToRecord(changed, server);
        QCOMPARE(written.changeTag(), QStringLiteral("tag-7"));
        QCOMPARE(written.recordID(), server.recordID());
        // A colour cleared on the block removes the key instead of leaving the server's 3 in
        // place.
        QVERIFY(!written.value(QStringLiteral("colorIndex")).has_value());
        QCOMPARE(std::get<qint64>(*written.value(QStringLiteral("startTime"))), 600);
        QCOMPARE(TimeBlockMapping::fromRecord(written), std::optional<TimeBlock>(changed));

        Record standaloneServer = StandaloneBlockMapping::makeRecord(sampleStandaloneBlock());
        standaloneServer.setChangeTag(QStringLiteral("tag-8"));
        StandaloneBlock standalone = sampleStandaloneBlock();
        // Colour 0 must be written as a value and not be taken for an absent colour.
        standalone.colorIndex = 0;
        const Record standaloneWritten = StandaloneBlockMapping::applyToRecord(standalone, standaloneServer);
        QCOMPARE(standaloneWritten.changeTag(), QStringLiteral("tag-8"));
        QCOMPARE(std::get<qint64>(*standaloneWritten.value(QStringLiteral("colorIndex"))), 0);
    }

    // One field of a time block record replaced (none removes it): what reading gives.
    void timeBlockField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<RecordValue>>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<qint64>("startTime");
        QTest::addColumn<std::optional<qint64>>("colorIndex");
        using V = std::optional<RecordValue>;
        const std::optional<qint64> three(3);
        // Doubles are cut toward zero: 540.7 reads as 540 and -3.9 as -3, not -4.
        QTest::newRow("start as double 540.7") << "startTime" << V(540.7) << true << qint64(540) << three;
        QTest::newRow("start as double -3.9") << "startTime" << V(-3.9) << true << qint64(-3) << three;
        QTest::newRow("start as text") << "startTime" << V(QStringLiteral("540")) << false << qint64(0) << three;
        QTest::newRow("start missing") << "startTime" << V() << false << qint64(0) << three;
        // 1e300 is beyond the range of qint64 and NaN and infinity have no integer value, so these
        // records are refused rather than clamped.
        QTest::newRow("start beyond 64 bits") << "startTime" << V(1e300) << false << qint64(0) << three;
        QTest::newRow("start not a number") << "startTime" << V(qQNaN()) << false << qint64(0) << three;
        QTest::newRow("start infinite") << "startTime" << V(qInf()) << false << qint64(0) << three;
        // The largest qint64 given as an integer passes through unchanged.
        QTest::newRow("start largest integer") << "startTime" << V(std::numeric_limits<qint64>::max()) << true
                                               << std::numeric_limits<qint64>::max() << three;
        QTest::newRow("task as number") << "taskUUID" << V(qint64(5)) << false << qint64(0) << three;
        QTest::newRow("date missing") << "date" << V() << false << qint64(0) << three;
        // The date only has to be text; its content is not checked.
        QTest::newRow("date any text") << "date" << V(QStringLiteral("someday")) << true << qint64(540) << three;
        QTest::newRow("created as text") << "createdAt" << V(QStringLiteral("now")) << false << qint64(0) << three;
        // An integer is accepted where updatedAt is otherwise a double.
        QTest::newRow("updated as integer") << "updatedAt" << V(qint64(17)) << true << qint64(540) << three;
        // The colour is optional for a time block: an unreadable colour is dropped but the block
        // is still usable, and 4.5 is cut to 4.
        QTest::newRow("colour as text") << "colorIndex" << V(QStringLiteral("red")) << true << qint64(540)
                                        << std::optional<qint64>();
        QTest::newRow("colour missing") << "colorIndex" << V() << true << qint64(540) << std::optional<qint64>();
        QTest::newRow("colour as double") << "colorIndex" << V(4.5) << true << qint64(540) << std::optional<qint64>(4);
        QTest::newRow("colour not a number") << "colorIndex" << V(qQNaN()) << true << qint64(540)
                                             << std::optional<qint64>();
        // Fields the mapping does not know are ignored.
        QTest::newRow("extra field") << "somethingElse" << V(QStringLiteral("x")) << true << qint64(540) << three;
    }

    void timeBlockField()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<RecordValue>, value);
        QFETCH(bool, usable);
        QFETCH(qint64, startTime);
        QFETCH(std::optional<qint64>, colorIndex);
        Record record = TimeBlockMapping::makeRecord(sampleTimeBlock());
        // An empty value removes the key, which is how the missing-field rows are made.
        record.setValue(key, value);
        const auto block = TimeBlockMapping::fromRecord(record);
        QCOMPARE(block.has_value(), usable);
        // A refused record has no block whose fields could be compared.
        if (!block)
            return;
        QCOMPARE(block->startTime, startTime);
        QCOMPARE(block->colorIndex, colorIndex);
        QCOMPARE(block->id, sampleTimeBlock().id);
    }

    void standaloneBlockNeedsColour_data()
    {
        QTest::addColumn<std::optional<RecordValue>>("colour");
        QTest::addColumn<bool>("usable");
        // Unlike a time block, a standalone block is unusable without a readable colour.
        QTest::newRow("missing") << std::optional<RecordValue>() << false;
        QTest::newRow("text") << std::optional<RecordValue>(QStringLiteral("2")) << false;
        QTest::newRow("double") << std::optional<RecordValue>(2.9) << true;
    }

    void standaloneBlockNeedsColour()
    {
        QFETCH(std::optional<RecordValue>, colour);
        QFETCH(bool, usable);
        Record record = StandaloneBlockMapping::makeRecord(sampleStandaloneBlock());
        record.setValue(QStringLiteral("colorIndex"), colour);
        const auto block = StandaloneBlockMapping::fromRecord(record);
        QCOMPARE(block.has_value(), usable);
        if (block)
            QCOMPARE(block->colorIndex, 2);
    }

    void recordTypeMustMatchExactly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("lower case") << "timeblock";
        QTest::newRow("upper case") << "TIMEBLOCK";
        QTest::newRow("trailing space") << "TimeBlock ";
        QTest::newRow("empty") << "";
    }

    void recordTypeMustMatchExactly()
    {
        QFETCH(QString, type);
        const Record made = TimeBlockMapping::makeRecord(sampleTimeBlock());
        // Every field is copied under the new type name, so the type is the only thing that
        // differs from a good record.
        Record record(type, made.recordID());
        for (auto it = made.fields().cbegin(); it != made.fields().cend(); ++it)
            record.setValue(it.key(), it.value());
        QVERIFY(!TimeBlockMapping::fromRecord(record).has_value());
        QVERIFY(!StandaloneBlockMapping::fromRecord(record).has_value());
    }
};

QTEST_GUILESS_MAIN(TestRecordMapping)
#include "tst_recordmapping.moc"
