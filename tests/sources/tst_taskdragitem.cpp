// The drag payload between the task list and the grid: JSON under the program's MIME type, read
// back exactly when it holds both keys as strings.

#include "sources/TaskDragItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QtTest>

#include <memory>

using hourlet::sources::TaskDragItem;

class TestTaskDragItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodesAndDecodesEveryTitle_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "A1B2" << "Write report";
        QTest::newRow("quotes, backslash, non-ASCII") << "X" << QString::fromUtf8("Say \"hi\" \\ to Zoë — 東京");
        QTest::newRow("control characters") << "X" << "line\nbreak\ttab";
        QTest::newRow("empty strings") << "" << "";
    }

    void encodesAndDecodesEveryTitle()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, title);
        const TaskDragItem item{uuid, title};
        const QByteArray json = item.encoded();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isObject());
        QCOMPARE(document.object().size(), 2);
        QCOMPARE(TaskDragItem::decoded(json), std::optional<TaskDragItem>(item));

        const std::unique_ptr<QMimeData> data(item.mimeData());
        QCOMPARE(data->formats(), QStringList{"application/x-com.dayslab.task-item"});
        QCOMPARE(TaskDragItem::fromMimeData(data.get()), std::optional<TaskDragItem>(item));
    }

    void writesCompactJSONWithTheIdentifierFirst()
    {
        QCOMPARE(TaskDragItem({"T-1", "Call"}).encoded(), QByteArray(R"({"taskUUID":"T-1","title":"Call"})"));
    }

    void readsOnlyObjectsWithBothStrings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both keys, members in either order") << QByteArray(R"({"title":"b","taskUUID":"a"})") << true;
        QTest::newRow("a third member is ignored") << QByteArray(R"({"taskUUID":"a","title":"b","extra":[1]})") << true;
        QTest::newRow("only the identifier") << QByteArray(R"({"taskUUID":"a"})") << false;
        QTest::newRow("only the title") << QByteArray(R"({"title":"b"})") << false;
        QTest::newRow("identifier not a string") << QByteArray(R"({"taskUUID":5,"title":"b"})") << false;
        QTest::newRow("title null") << QByteArray(R"({"taskUUID":"a","title":null})") << false;
        QTest::newRow("an array") << QByteArray(R"([{"taskUUID":"a","title":"b"}])") << false;
        QTest::newRow("a bare string") << QByteArray(R"("a")") << false;
        QTest::newRow("cut short") << QByteArray(R"({"taskUUID":"a","title":)") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("a\tb") << false;
    }

    void readsOnlyObjectsWithBothStrings()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        const std::optional<TaskDragItem> item = TaskDragItem::decoded(json);
        QCOMPARE(item.has_value(), accepted);
        if (accepted)
            QCOMPARE(*item, (TaskDragItem{"a", "b"}));
    }

    void mimeDataWithoutThePayloadTypeGivesNothing()
    {
        QMimeData data;
        data.setText(R"({"taskUUID":"a","title":"b"})");
        QVERIFY(!TaskDragItem::fromMimeData(&data));
        QVERIFY(!TaskDragItem::fromMimeData(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestTaskDragItem)
#include "tst_taskdragitem.moc"
