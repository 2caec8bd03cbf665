#include "style/BlockPalette.h"
#include "style/Theme.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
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

} // namespace

class TestStyle : public QObject {
    Q_OBJECT

private slots:
    // Twelve colours a person tells apart, in either appearance: each its own hue, shared by
    // its light and dark forms; pale tints on light backgrounds, deeper ones on dark.
    void paletteColoursAreDistinctAndFollowTheAppearance()
    {
        const QList<AdaptiveColor>& palette = blockPalette();
        QCOMPARE(palette.size(), 12);
        for (qsizetype i = 0; i < palette.size(); ++i) {
            const QColor light = palette[i].resolve(lightPalette);
            const QColor dark = palette[i].resolve(darkPalette);
            QCOMPARE(light.alphaF(), 1.0f);
            QCOMPARE(dark.alphaF(), 1.0f);
            QVERIFY2(std::abs(light.hsvHueF() - dark.hsvHueF()) < 0.01, qPrintable(QString::number(i)));
            QVERIFY2(light.hsvSaturationF() < dark.hsvSaturationF(), qPrintable(QString::number(i)));
            QVERIFY2(light.valueF() > dark.valueF(), qPrintable(QString::number(i)));
            for (qsizetype j = 0; j < i; ++j) {
                const double apart = std::abs(light.hsvHueF() - palette[j].light.hsvHueF());
                QVERIFY2(std::min(apart, 1 - apart) >= 0.03, qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
            }
        }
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
        const AdaptiveColor* colours[] = {&Theme::sidebarBackground(), &Theme::gridBackground(), &neutralProjectColor(),
                                          &blockPalette().at(3)};
        QWidget widget;
        widget.setPalette(lightPalette);
        for (const AdaptiveColor* colour : colours)
            QCOMPARE(colour->resolve(&widget), colour->light);

        // The same widget, switched to dark: every adaptive colour answers with its dark value.
        widget.setPalette(darkPalette);
        for (const AdaptiveColor* colour : colours) {
            QCOMPARE(colour->resolve(&widget), colour->dark);
            QVERIFY(colour->dark != colour->light);
        }

        // A child without a palette of its own follows its parent's.
        QWidget child(&widget);
        QCOMPARE(Theme::gridBackground().resolve(&child), Theme::gridBackground().dark);
    }

    // The text scale multiplies a size and rounds it to whole pixels; the family is the
    // desktop's.
    void scaledFontSizes_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("scaled up") << scaledFont(12, 1.4) << 17 << int(QFont::Normal);
        QTest::newRow("scaled down") << scaledFont(14, 0.8, QFont::Medium) << 11 << int(QFont::Medium);
        QTest::newRow("unscaled") << scaledFont(13, 1.0) << 13 << int(QFont::Normal);
    }

    void scaledFontSizes()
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
