#pragma once

#include "grid/BlockCardActions.h"
#include "grid/CardEnvironment.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace hourlet::test {

// Points HOME and the XDG folders into a temporary folder, so the state's settings never touch
// the user's; call first in initTestCase.
void enterCardSandbox();

// Records what a card reports, one line per call: "move 540", "resize 540 60", "color",
// "delete", "title Lunch"; and counts the clicks that select.
class CardActionLog {
public:
    grid::BlockCardActions actions();
    QStringList calls;
    int selects = 0;
    // Runs after each recorded call, as the grid's work on the store would.
    std::function<void()> afterEach;
};

// Stands in for the grid's content: a shown window the cards are children of, placed as the grid
// places them (from x 76 to 8 points before the right edge, 1.6 points per minute).
class CardHost : public QWidget {
public:
    static constexpr int hostWidth = 600;
    static constexpr int hostHeight = 1000;
    static constexpr qint64 firstMinute = 480; // minute shown at y 0

    CardHost();

    // The card's place for a block shown from start for duration minutes.
    static QRect placeFor(qint64 start, qint64 duration);

    // A drag with the left button: pressed at a point of the card, then moved by the vertical
    // offsets in turn (points, measured from the press), then released where the last one ends.
    // Before the release, `during` is called, so a test can look at the live preview.
    static void drag(QWidget* card, QPoint press, const QList<int>& offsets,
                     const std::function<void()>& during = {});
    static void click(QWidget* card, QPoint at);

    // The pointer entering, moving over (no button down) and leaving a card.
    static void enter(QWidget* card, QPoint at);
    static void hover(QWidget* card, QPoint at);
    static void leave(QWidget* card);

    // The whole host as drawn now, one pixel per point.
    QImage render();

    // Light or dark colours with a green accent, so the selection ring cannot be mistaken for a
    // block colour.
    static QPalette appearance(bool dark);

    // Hands a block or event card the text scale, as the grid does.
    static void setTextScale(QWidget* card, double textScale);
};

// How far apart two colours are, the largest difference of their red, green and blue channels.
int colorDistance(const QColor& a, const QColor& b);

// The colour a fully opaque colour shows over the background after drawing it at the opacity.
QColor blend(const QColor& over, double opacity, const QColor& background);

} // namespace hourlet::test
