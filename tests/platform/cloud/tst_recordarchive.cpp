#include "platform/cloud/RecordArchive.h"
#include "platform/cloud/RecordCoding.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace hourlet::platform::cloud;

namespace {

Record sampleRecord()
{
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
        QCOMPARE(RecordArchive::unarchive(RecordArchive::archive({})), std::optional<QList<Record>>(QList<Record>()));
    }

    void notANumberSurvives()
    {
        Record record = sampleRecord();
        record.setDouble(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
        const auto restored = recordFromJson(recordToJson(record));
        QVERIFY(restored.has_value());
        QVERIFY(std::isnan(std::get<double>(*restored->value(QStringLiteral("nan")))));
    }

    void unreadableArchives_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray valid = RecordArchive::archive({sampleRecord()});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << valid.left(valid.size() / 2);
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("other version") << QByteArray(valid).replace("\"version\":1", "\"version\":2");
        QTest::newRow("records not a list") << QByteArray(R"({"format":"hourlet-record-archive","version":1,"records":{}})");
        QTest::newRow("field of unknown kind") << QByteArray(valid).replace("\"int64\"", "\"bytes\"");
        QTest::newRow("integer not a number") << QByteArray(valid).replace("\"9223372036854775807\"", "\"many\"");
        QTest::newRow("record without type") << QByteArray(valid).replace("\"recordType\"", "\"kind\"");
    }

    void unreadableArchives()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!RecordArchive::unarchive(data).has_value());
    }
};

QTEST_GUILESS_MAIN(TestRecordArchive)
#include "tst_recordarchive.moc"
