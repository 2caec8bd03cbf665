/*
 * Holds the twelve block colours and maps colour indices and project keys onto them. An index is
 * wrapped into range, and a key is hashed so the same project always gets the same entry. The
 * neutral project colour is kept apart from the list.
 */
#include "style/BlockPalette.h"

#include <QByteArray>

#include <cstdint>

namespace hourlet::style {

const QList<AdaptiveColor>& blockPalette()
{
    // Built on the first call only; a function-local static is initialised once, even if threads
    // race to it.
    static const QList<AdaptiveColor> palette = {
        adaptiveHSBColor(0.60, 0.48, 0.75, 0.20, 0.85),
        adaptiveHSBColor(0.08, 0.50, 0.78, 0.22, 0.88),
        adaptiveHSBColor(0.33, 0.46, 0.72, 0.18, 0.82),
        adaptiveHSBColor(0.80, 0.46, 0.75, 0.18, 0.85),
        adaptiveHSBColor(0.48, 0.48, 0.72, 0.20, 0.82),
        adaptiveHSBColor(0.12, 0.50, 0.76, 0.22, 0.86),
        adaptiveHSBColor(0.92, 0.44, 0.76, 0.16, 0.86),
        adaptiveHSBColor(0.55, 0.43, 0.73, 0.15, 0.83),
        adaptiveHSBColor(0.70, 0.46, 0.72, 0.18, 0.82),
        adaptiveHSBColor(0.42, 0.44, 0.74, 0.16, 0.84),
        adaptiveHSBColor(0.18, 0.48, 0.75, 0.20, 0.85),
        adaptiveHSBColor(0.02, 0.46, 0.76, 0.18, 0.86),
    };
    return palette;
}

qsizetype paletteIndex(qint64 colorIndex)
{
    const qint64 n = blockPalette().size();
    // C++ % keeps the sign of the dividend, so -1 % 12 is -1; adding 12 and taking the remainder
    // again gives 11.
    return qsizetype(((colorIndex % n) + n) % n);
}

const AdaptiveColor& paletteColor(qint64 colorIndex)
{
    return blockPalette().at(paletteIndex(colorIndex));
}

qsizetype projectColorIndex(const QString& key)
{
    // Unsigned arithmetic wraps exactly as the signed two's-complement hash would, without
    // the undefined behaviour of signed overflow.
    std::uint64_t h = 0;
    const QByteArray bytes = key.toUtf8();
    for (const char c : bytes)
        h = (h + std::uint64_t(static_cast<unsigned char>(c))) * 31u;
    // Magnitude of h read as signed: for negative values it is the two's complement; for
    // -2^63 that is 2^63 itself.
    const bool negative = (h >> 63) != 0;
    const std::uint64_t magnitude = negative ? (~h + 1u) : h;
    // Example: key "a" (byte 97) gives h = 97 * 31 = 3007, which is not negative, and 3007 mod 12
    // = 7, the eighth entry.
    return qsizetype(magnitude % std::uint64_t(blockPalette().size()));
}

const AdaptiveColor& projectColor(const QString& key)
{
    return blockPalette().at(projectColorIndex(key));
}

const AdaptiveColor& neutralProjectColor()
{
    static const AdaptiveColor color = adaptiveHSBColor(0.60, 0.35, 0.72, 0.30, 0.55);
    return color;
}

} // namespace hourlet::style
