#include "style/BlockPalette.h"
#include "style/Theme.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <limits>

using namespace hourlet::style;

namespace {

QPalette paletteWith(const QColor& window, const QColor& text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

const QPalette lightPalette = paletteWith(QColor(239, 239, 239), QColor(0, 0, 0));
const QPalette darkPalette = paletteWith(QColor(44, 44, 46), QColor(235, 235, 240));

// Hue, saturation and brightness of a colour, compared to two decimals (8-bit channels carry
// no more).
void compareHsb(const QColor& color, double hue, double saturation, double brightness)
{
    QCOMPARE(qRound(color.hsvHueF() * 100), qRound(hue * 100));
    QCOMPARE(qRound(color.hsvSaturationF() * 100), qRound(saturation * 100));
    QCOMPARE(qRound(color.valueF() * 100), qRound(brightness * 100));
    QCOMPARE(color.alphaF(), 1.0f);
}

} // namespace

class TestStyle : public QObject {
    Q_OBJECT

private slots:
    void paletteEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("darkSaturation");
        QTest::addColumn<double>("darkBrightness");
        QTest::addColumn<double>("lightSaturation");
        QTest::addColumn<double>("lightBrightness");
        const double table[12][5] = {
            {0.60, 0.48, 0.75, 0.20, 0.85}, {0.08, 0.50, 0.78, 0.22, 0.88}, {0.33, 0.46, 0.72, 0.18, 0.82},
            {0.80, 0.46, 0.75, 0.18, 0.85}, {0.48, 0.48, 0.72, 0.20, 0.82}, {0.12, 0.50, 0.76, 0.22, 0.86},
            {0.92, 0.44, 0.76, 0.16, 0.86}, {0.55, 0.43, 0.73, 0.15, 0.83}, {0.70, 0.46, 0.72, 0.18, 0.82},
            {0.42, 0.44, 0.74, 0.16, 0.84}, {0.18, 0.48, 0.75, 0.20, 0.85}, {0.02, 0.46, 0.76, 0.18, 0.86},
        };
        for (int i = 0; i < 12; ++i)
            QTest::addRow("%d", i) << i << table[i][0] << table[i][1] << table[i][2] << table[i][3] << table[i][4];
    }

    void paletteEntries()
    {
        QFETCH(int, index);
        QFETCH(double, hue);
        QFETCH(double, darkSaturation);
        QFETCH(double, darkBrightness);
        QFETCH(double, lightSaturation);
        QFETCH(double, lightBrightness);
        QCOMPARE(blockPalette().size(), 12);
        const AdaptiveColor& color = blockPalette().at(index);
        compareHsb(color.resolve(darkPalette), hue, darkSaturation, darkBrightness);
        compareHsb(color.resolve(lightPalette), hue, lightSaturation, lightBrightness);
    }

    void colourIndexWrapsBothWays_data()
    {
        QTest::addColumn<qint64>("colorIndex");
        QTest::addColumn<qsizetype>("entry");
        QTest::newRow("0") << qint64(0) << qsizetype(0);
        QTest::newRow("11") << qint64(11) << qsizetype(11);
        QTest::newRow("12") << qint64(12) << qsizetype(0);
        QTest::newRow("13") << qint64(13) << qsizetype(1);
        QTest::newRow("-1") << qint64(-1) << qsizetype(11);
        QTest::newRow("-12") << qint64(-12) << qsizetype(0);
        QTest::newRow("-13") << qint64(-13) << qsizetype(11);
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << qsizetype(7);
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << qsizetype(4);
    }

    void colourIndexWrapsBothWays()
    {
        QFETCH(qint64, colorIndex);
        QFETCH(qsizetype, entry);
        QCOMPARE(paletteIndex(colorIndex), entry);
        QCOMPARE(&paletteColor(colorIndex), &blockPalette().at(entry));
    }

    void projectColourHash_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qsizetype>("entry");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("abc") << QStringLiteral("abc") << qsizetype(6);
        QTest::newRow("one letter") << QStringLiteral("A") << qsizetype(11);
        // Bytes of the UTF-8 encoding, not UTF-16 code units.
        QTest::newRow("non-ASCII") << QStringLiteral("Über") << qsizetype(10);
        QTest::newRow("CJK") << QStringLiteral("日本") << qsizetype(6);
        // Wraps past 2^63: the magnitude of the negative value picks the entry.
        QTest::newRow("negative hash") << QStringLiteral("zz-project-negative") << qsizetype(10);
        QTest::newRow("negative UUID") << QStringLiteral("1F0E7A8C-5D2B-4E3A-9C1D-2B3A4C5D6E7F") << qsizetype(8);
        QTest::newRow("long key") << QString(40, u'a') << qsizetype(0);
        // This key ends exactly at -2^63, whose magnitude has no signed form.
        QTest::newRow("-2^63") << QStringLiteral("PQhTebUdbhkxym") << qsizetype(8);
    }

    void projectColourHash()
    {
        QFETCH(QString, key);
        QFETCH(qsizetype, entry);
        QCOMPARE(projectColorIndex(key), entry);
        QCOMPARE(&projectColor(key), &blockPalette().at(entry));
    }

    void darkIsDecidedByThePalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << lightPalette << false;
        QTest::newRow("dark") << darkPalette << true;
        // Only the order of the two matters, not how dark the window is on its own.
        QTest::newRow("mid grey window, white text") << paletteWith(QColor(128, 128, 128), Qt::white) << true;
        QTest::newRow("mid grey window, black text") << paletteWith(QColor(128, 128, 128), Qt::black) << false;
    }

    void darkIsDecidedByThePalette()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, dark);
        QCOMPARE(isDark(palette), dark);
    }

    void adaptiveColoursFollowTheWidgetsPalette()
    {
        QWidget widget;
        widget.setPalette(lightPalette);
        QCOMPARE(Theme::sidebarBackground().resolve(&widget), QColor(248, 248, 249));
        QCOMPARE(Theme::gridBackground().resolve(&widget), QColor(255, 255, 255));
        compareHsb(neutralProjectColor().resolve(&widget), 0.60, 0.30, 0.55);
        const QColor lightEntry = blockPalette().at(3).resolve(&widget);

        // The same widget, switched to dark: every adaptive colour answers with its dark value.
        widget.setPalette(darkPalette);
        QCOMPARE(Theme::sidebarBackground().resolve(&widget), QColor(41, 41, 41));
        QCOMPARE(Theme::gridBackground().resolve(&widget), QColor(44, 44, 45));
        compareHsb(neutralProjectColor().resolve(&widget), 0.60, 0.35, 0.72);
        QVERIFY(blockPalette().at(3).resolve(&widget) != lightEntry);

        // A child without a palette of its own follows its parent's.
        QWidget child(&widget);
        QCOMPARE(Theme::gridBackground().resolve(&child), QColor(44, 44, 45));
    }

    void categoryColoursAreFixed_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("inbox") << Theme::inboxColor() << QColor::fromRgbF(0.33f, 0.55f, 0.93f);
        QTest::newRow("today") << Theme::todayColor() << QColor::fromRgbF(0.95f, 0.75f, 0.25f);
        QTest::newRow("upcoming") << Theme::upcomingColor() << QColor::fromRgbF(0.90f, 0.42f, 0.35f);
        QTest::newRow("anytime") << Theme::anytimeColor() << QColor::fromRgbF(0.35f, 0.72f, 0.78f);
        QTest::newRow("someday") << Theme::somedayColor() << QColor::fromRgbF(0.82f, 0.68f, 0.45f);
    }

    void categoryColoursAreFixed()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, expected);
        QCOMPARE(color, expected);
        QCOMPARE(color.alphaF(), 1.0f);
    }

    void coloursAreMadeOnceAndShared()
    {
        QCOMPARE(&blockPalette(), &blockPalette());
        QCOMPARE(&neutralProjectColor(), &neutralProjectColor());
        QCOMPARE(&Theme::sidebarBackground(), &Theme::sidebarBackground());
        QCOMPARE(&Theme::todayColor(), &Theme::todayColor());
        // Two names, one value.
        QCOMPARE(Theme::warningRed().dark, Theme::nowLineRed().dark);
        QCOMPARE(Theme::warningRed().light, Theme::nowLineRed().light);
    }

    void fontSizes_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("date header") << Theme::dateHeaderFont() << 24 << int(QFont::Bold);
        QTest::newRow("body") << Theme::bodyFont() << 12 << int(QFont::Normal);
        QTest::newRow("summary") << Theme::summaryFont() << 12 << int(QFont::DemiBold);
        QTest::newRow("scaled up") << scaledFont(12, 1.4) << 17 << int(QFont::Normal);
        QTest::newRow("scaled down") << scaledFont(14, 0.8, QFont::Medium) << 11 << int(QFont::Medium);
        QTest::newRow("unscaled") << scaledFont(13, 1.0) << 13 << int(QFont::Normal);
    }

    void fontSizes()
    {
        QFETCH(QFont, font);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.family(), QApplication::font().family());
    }
};

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
