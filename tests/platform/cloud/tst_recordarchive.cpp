/*
 * Checks that the binary archive and the JSON record coding give back exactly the records they
 * were given, including extreme integers, infinities, NaN and unusual characters. It also checks
 * that the binary reader refuses damaged or foreign input by returning no value rather than a
 * partial list.
 */
#include "platform/cloud/RecordArchive.h"
#include "platform/cloud/RecordCoding.h"

#include <QTest>

#include <limits>

using namespace hourlet::platform::cloud;

namespace {

Record sampleRecord()
{
    // The record name mixes a slash, quotes and a non-ASCII letter, and the text holds a line
    // break, so both codings must escape them.
    Record record(QStringLiteral("TimeBlock"), RecordID{QStringLiteral("a/b \"c\" ü"), ZoneID{QStringLiteral("ScheduleZone")}});
    record.setText(QStringLiteral("text"), QStringLiteral("line\nbreak"));
    record.setInt64(QStringLiteral("big"), std::numeric_limits<qint64>::max());
    record.setInt64(QStringLiteral("small"), std::numeric_limits<qint64>::min());
    record.setDouble(QStringLiteral("time"), 1700000000.123456789);
    record.setDouble(QStringLiteral("infinite"), -std::numeric_limits<double>::infinity());
    record.setChangeTag(QStringLiteral("\"etag-1\""));
    return record;
}

} // namespace

class TestRecordArchive : public QObject {
    Q_OBJECT

private slots:
    void roundTripsEveryRecordWithItsTag()
    {
        Record empty(QStringLiteral("Note"), RecordID{QStringLiteral("n"), ZoneID{QStringLiteral("Z"), QStringLiteral("other")}});
        const QList<Record> records{sampleRecord(), empty};
        const auto restored = RecordArchive::unarchive(RecordArchive::archive(records));
        QVERIFY(restored.has_value());
        QCOMPARE(*restored, records);
        // An empty list must come back as an engaged optional holding an empty list, not as
        // nullopt.
        QCOMPARE(RecordArchive::unarchive(RecordArchive::archive({})), std::optional<QList<Record>>(QList<Record>()));
    }

    void notANumberSurvives()
    {
        Record record = sampleRecord();
        record.setDouble(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
        // NaN never compares equal to itself, so the restored field is tested with std::isnan
        // instead of by comparing whole records.
        const auto restored = recordFromJson(recordToJson(record));
        QVERIFY(restored.has_value());
        QVERIFY(std::isnan(std::get<double>(*restored->value(QStringLiteral("nan")))));
    }

    void unreadableArchives_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray valid = RecordArchive::archive({sampleRecord()});
        // Each patched row copies the valid archive and overwrites a single byte, so every row
        // differs from a readable archive in one place only.
        const auto patched = [&valid](qsizetype at, char byte) {
            QByteArray copy = valid;
            copy[at] = byte;
            return copy;
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << valid.left(valid.size() - 3);
        QTest::newRow("trailing bytes") << valid + QByteArray("x");
        QTest::newRow("other format") << patched(0, 'X');
        QTest::newRow("other version") << patched(5, '\x02');
        QTest::newRow("absurd record count") << patched(6, '\x7f');
        // The kind byte follows the first key, "big" in UTF-16.
        const qsizetype kindAt = valid.indexOf(QByteArray("\x00b\x00i\x00g", 6)) + 6;
        QTest::newRow("unknown field kind") << patched(kindAt, '\x09');
        // Text in the JSON style is not accepted by the binary reader either.
        QTest::newRow("JSON") << QByteArray(R"({"format":"hourlet-record-archive","version":1,"records":[]})");
    }

    void unreadableArchives()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!RecordArchive::unarchive(data).has_value());
    }
};

QTEST_GUILESS_MAIN(TestRecordArchive)
#include "tst_recordarchive.moc"
