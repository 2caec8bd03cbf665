#pragma once

class QMessageBox;

namespace hourlet::window {

// The width of an alert: wide enough for a short sentence per line, as the toolkit lays out a
// message box's informative text, instead of the narrow column its title alone would give.
constexpr int alertWidth = 420;

// Widens the alert's texts so the whole alert is about alertWidth wide. Call it after the texts
// are set.
void fitSentencePerLine(QMessageBox* alert);

} // namespace hourlet::window
