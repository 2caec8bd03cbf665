/*
 * Helpers for widget tests of grid cards. They provide a sandbox of environment variables, a log
 * that turns card callbacks into text lines, and a host widget that places cards at the grid's
 * scale and feeds them synthetic pointer events. Colour arithmetic checks the rendered pixels.
 * Drag points are worked out in host coordinates and mapped back into the card at each step,
 * because the card moves under the pointer.
 */
#include "CardTestHost.h"

#include "grid/BlockCard.h"
#include "grid/CalendarEventView.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace hourlet::test {

void enterCardSandbox()
{
    // Static, so the folder lives until the program ends; a second call points the variables at
    // the same folder again.
    static QTemporaryDir root;
    const QString base = root.path();
    qputenv("HOME", base.toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(base).filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(base).filePath(".local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(base).filePath(".cache").toUtf8());
    // Cleared so a demo setting in the caller's environment cannot change what the cards under
    // test load.
    qunsetenv("HOURLET_DEMO");
    QStandardPaths::setTestModeEnabled(true);
}

grid::BlockCardActions CardActionLog::actions()
{
    // Every action captures this log through `this`, so the log must outlive the returned actions.
    auto record = [this](const QString& call) {
        calls.append(call);
        if (afterEach)
            afterEach();
    };
    return {
        .onToggleSelection = [this] { ++selects; },
        .onDelete = [record] { record(QStringLiteral("delete")); },
        .onMove = [record](qint64 start) { record(QStringLiteral("move %1").arg(start)); },
        .onResize = [record](qint64 start,
                             qint64 duration) { record(QStringLiteral("resize %1 %2").arg(start).arg(duration)); },
        .onColorCycle = [record] { record(QStringLiteral("color")); },
        .onTitleChange = [record](const QString& title) { record(QStringLiteral("title ") + title); },
    };
}

CardHost::CardHost()
{
    resize(hostWidth, hostHeight);
    setAutoFillBackground(true);
    setPalette(appearance(false));
}

QRect CardHost::placeFor(qint64 start, qint64 duration)
{
    // Example: start 540 and duration 60 give top lround(60 × 1.6) = 96 and bottom lround(120 ×
    // 1.6) = 192. The width of 600 − 84 = 516 ends at x 592, 8 points before the right edge.
    const int top = int(std::lround(double(start - firstMinute) * 1.6));
    const int bottom = int(std::lround(double(start + duration - firstMinute) * 1.6));
    return QRect(76, top, hostWidth - 84, bottom - top);
}

namespace {

void sendMove(QWidget* card, QPoint hostPoint)
{
    // Mapped from the parent at each move, since the card may have moved since the last event.
    QTest::mouseMove(card, card->mapFrom(card->parentWidget(), hostPoint));
}

} // namespace

void CardHost::drag(QWidget* card, QPoint press, const QList<int>& offsets, const std::function<void()>& during)
{
    // Measured in the host, which stays put while the card follows the pointer.
    const QPoint start = card->mapTo(card->parentWidget(), press);
    QTest::mousePress(card, Qt::LeftButton, {}, press);
    QPoint last = start;
    for (int offset : offsets) {
        // Pass through the points between, as a real pointer does.
        const QPoint target = start + QPoint(0, offset);
        // Roughly one move per 8 points: a 40-point jump takes 5 moves, and a jump of under 8
        // still takes one.
        const int steps = std::max(1, std::abs(target.y() - last.y()) / 8);
        const QPoint from = last;
        for (int i = 1; i <= steps; ++i)
            sendMove(card, from + (target - from) * i / steps);
        last = target;
    }
    if (during)
        during();
    // The card may sit elsewhere by now, so the last host point is mapped into its current
    // position.
    QTest::mouseRelease(card, Qt::LeftButton, {}, card->mapFrom(card->parentWidget(), last));
}

void CardHost::click(QWidget* card, QPoint at)
{
    QTest::mouseClick(card, Qt::LeftButton, {}, at);
}

void CardHost::enter(QWidget* card, QPoint at)
{
    // The local, window and scene positions are all derived from the one card point.
    QEnterEvent event(at, card->mapTo(card->window(), at), card->mapToGlobal(at));
    QApplication::sendEvent(card, &event);
}

void CardHost::hover(QWidget* card, QPoint at)
{
    QMouseEvent event(QEvent::MouseMove, at, card->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(card, &event);
}

void CardHost::leave(QWidget* card)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(card, &event);
}

void CardHost::setTextScale(QWidget* card, double textScale)
{
    // A widget of any other type is left unchanged.
    if (auto* block = qobject_cast<grid::BlockCard*>(card)) {
        grid::CardEnvironment environment = block->environment();
        environment.textScale = textScale;
        block->setEnvironment(environment);
    } else if (auto* event = qobject_cast<grid::CalendarEventView*>(card)) {
        grid::CardEnvironment environment = event->environment();
        environment.textScale = textScale;
        event->setEnvironment(environment);
    }
}

QImage CardHost::render()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // Filled before drawing so uninitialised memory never shows where nothing paints.
    image.fill(Qt::transparent);
    QWidget::render(&image);
    return image;
}

QPalette CardHost::appearance(bool dark)
{
    QPalette colors;
    const QColor window = dark ? QColor(44, 44, 45) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(235, 235, 235) : QColor(20, 20, 20);
    colors.setColor(QPalette::Window, window);
    colors.setColor(QPalette::Base, window);
    colors.setColor(QPalette::WindowText, text);
    colors.setColor(QPalette::Text, text);
    colors.setColor(QPalette::Highlight, QColor(0, 200, 0));
    return colors;
}

int colorDistance(const QColor& a, const QColor& b)
{
    // Example: (10, 20, 30) against (15, 5, 30) gives max(5, 15, 0) = 15.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QColor blend(const QColor& over, double opacity, const QColor& background)
{
    // Example: 200 at opacity 0.25 over 0 gives lround(50 + 0) = 50. Only the channels are mixed;
    // the result is opaque.
    auto mix = [opacity](int top, int bottom) { return int(std::lround(top * opacity + bottom * (1 - opacity))); };
    return QColor(mix(over.red(), background.red()), mix(over.green(), background.green()),
                  mix(over.blue(), background.blue()));
}

} // namespace hourlet::test
