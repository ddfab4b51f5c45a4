#pragma once

#include <optional>
#include <vector>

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

// The least size a widget's layout and its minimum size let it have.
QSize least_size(const QWidget& widget);

// Moves and sizes a window beside its owner (its parent widget) as
// place_beside does, keeping the owner's title and menu bar in sight; the
// owner's frame stands for the window's, known only once it shows.
void place_beside_owner(QWidget& window);

// Where the views window's frame goes beside its owner's frame on a
// screen's `available` area, and where the owner goes to make that room:
// right of the owner, else left of it, the screen's whole height, as wide as
// the room there up to `wanted`'s width, where that room holds `wanted`;
// else the owner moves to the area's top left corner and the views window
// takes the room right of it, down to `least`; on an area too narrow even
// for that, the room below it. The views window then never covers the
// owner; on an area too small for both at all it covers as little of it as
// it can.
struct Views_Place {
    QRect owner;
    QRect views;
};
Views_Place place_views(const QRect& owner, QSize wanted, QSize least, const QRect& available);

// A place for a window's frame of `size` on `available` that covers none of
// the `taken` frames: against one of them (below it, right, left, above,
// in that order, the first taken first), else in a corner of the area;
// none where there is no such place.
std::optional<QRect> free_place(QSize size, const std::vector<QRect>& taken, const QRect& available);

// Moves the views window and its owner (the window's parent widget) as
// place_views finds, sizing the views window there, `wanted_width` wide at
// most; the owner's frame stands for the views window's, known only once
// it shows. The frames it puts them at.
Views_Place place_views_beside_owner(QWidget& views, int wanted_width);

// Moves a window where it covers none of `others` that are visible, nor its
// owner (its parent widget), as free_place finds; beside the owner as
// place_beside_owner does where there is no such place.
void place_clear_of(QWidget& window, const std::vector<const QWidget*>& others);
