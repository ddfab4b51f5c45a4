#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where a new window's frame goes beside its owner's `owner` frame on a
// screen's `available` area: right of it where the window fits whole, else
// left, else below; else right or left, narrowed to the room there down to
// `minimum`; else below the owner's top `keep_top` pixels (its
// title and menu bar) where the window can be made that low, else at its
// least width against a screen edge, wherever it covers the least of the
// owner. Never beyond the screen where the window can be made to fit.
QRect place_beside(const QRect& owner, QSize wanted, QSize minimum, const QRect& available, int keep_top = 0);

// Moves and sizes a window beside its owner (its parent widget) as
// place_beside does, keeping the owner's title and menu bar in sight; the
// owner's frame stands for the window's, known only once it shows.
void place_beside_owner(QWidget& window);
