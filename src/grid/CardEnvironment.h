#pragma once

#include <QtGlobal>

namespace hourlet::grid {

// What the cards show of the program's state besides their own block or event. The grid hands it
// to every card it makes and again whenever it changes; a card reads nothing else of that state.
struct CardEnvironment {
    double textScale = 1.0;
    // Goes up whenever the user's time format may have changed: times are formatted again.
    qint64 timeFormatRevision = 0;

    friend bool operator==(const CardEnvironment&, const CardEnvironment&) = default;
};

} // namespace hourlet::grid
