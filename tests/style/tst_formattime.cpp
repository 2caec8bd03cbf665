// Time labels: the locale's short time of a minute count, the same in every time zone.

#include "style/FormatTime.h"

#include <QtTest>

#include <ctime>

using hourlet::style::formatTime;

// Each row sets TZ before formatting. The same minute counts give the same labels under both
// zones, so the label does not depend on the local time zone.
class TestFormatTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Removes the TZ set by the rows; tzset makes the C library reread it.
    void cleanupTestCase()
    {
        qunsetenv("TZ");
        tzset();
    }

    void labelsInTheLocalesForm_data()
    {
        QTest::addColumn<QByteArray>("timeZone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("label");
        // ICU separates the day period with a narrow no-break space.
        const QString am = QStringLiteral("\u202FAM"), pm = QStringLiteral("\u202FPM");
        // Every case runs once per zone; the zone's name heads the row name to keep rows apart.
        for (const QByteArray& zone : {QByteArray("America/Los_Angeles"), QByteArray("Asia/Kolkata")}) {
            const auto row = [&](const char* name, const char* locale, qint64 minutes, const QString& label) {
                QTest::addRow("%s %s %s", zone.constData(), locale, name) << zone << QString(locale) << minutes << label;
            };
            row("midnight", "en_US", 0, "12:00" + am);
            row("next midnight", "en_US", 1440, "12:00" + am);
            row("minute before midnight", "en_US", 1439, "11:59" + pm);
            row("half past nine", "en_US", 570, "9:30" + am);
            row("one in the afternoon", "en_US", 780, "1:00" + pm);
            // Minutes wrap modulo one day: -30 gives 23:30, and 1500 − 1440 = 60 gives 1:00.
            row("negative wraps", "en_US", -30, "11:30" + pm);
            row("next day wraps", "en_US", 1500, "1:00" + am);
            row("midnight", "de_DE", 0, "00:00");
            row("one in the afternoon", "de_DE", 780, "13:00");
            row("negative wraps", "de_DE", -30, "23:30");
            row("minute before midnight", "en_GB", 1439, "23:59");
        }
    }

    void labelsInTheLocalesForm()
    {
        QFETCH(QByteArray, timeZone);
        QFETCH(QString, locale);
        QFETCH(qint64, minutes);
        QFETCH(QString, label);
        qputenv("TZ", timeZone);
        // Without tzset the C library would keep the zone it read earlier.
        tzset();
        QCOMPARE(formatTime(minutes, QLocale(locale)), label);
    }
};

QTEST_GUILESS_MAIN(TestFormatTime)
#include "tst_formattime.moc"
