#include "app/placement.h"

#include <algorithm>

namespace {

// The window's top at the owner's top, moved up as far as needed to end on
// the screen.
int top_beside(const QRect& owner, int height, const QRect& available)
{
    return std::max(available.top(), std::min(owner.top(), available.bottom() + 1 - height));
}

} // namespace

QRect place_beside(const QRect& owner, QSize wanted, QSize minimum, const QRect& available)
{
    minimum = minimum.boundedTo(available.size());
    wanted = wanted.expandedTo(minimum).boundedTo(available.size());
    const int right_room = available.right() - owner.right();
    const int left_room = owner.left() - available.left();
    const int below_room = available.bottom() - owner.bottom();
    const int top = top_beside(owner, wanted.height(), available);
    const auto right = [&](int width) { return QRect(owner.right() + 1, top, width, wanted.height()); };
    const auto left = [&](int width) { return QRect(owner.left() - width, top, width, wanted.height()); };
    const auto below = [&](int height) {
        const int x = std::clamp(owner.left(), available.left(), available.right() + 1 - wanted.width());
        return QRect(x, owner.bottom() + 1, wanted.width(), height);
    };

    if (right_room >= wanted.width())
        return right(wanted.width());
    if (left_room >= wanted.width())
        return left(wanted.width());
    if (below_room >= wanted.height())
        return below(wanted.height());
    const int side_room = std::max(right_room, left_room);
    if (side_room >= minimum.width())
        return right_room >= left_room ? right(side_room) : left(side_room);
    if (below_room >= minimum.height())
        return below(below_room);

    // No room anywhere: at its least size, at a screen's edge beside or below
    // the owner, where it covers the least of it.
    const QSize least(minimum.width(), wanted.height());
    const int low_top = available.bottom() + 1 - minimum.height();
    const QRect candidates[] = {
        QRect(QPoint(available.right() + 1 - least.width(), top_beside(owner, least.height(), available)), least),
        QRect(QPoint(available.left(), top_beside(owner, least.height(), available)), least),
        QRect(std::clamp(owner.left(), available.left(), available.right() + 1 - wanted.width()), low_top,
              wanted.width(), minimum.height()),
    };
    const auto covered = [&](const QRect& r) {
        const QRect both = r & owner;
        return both.isEmpty() ? 0LL : static_cast<long long>(both.width()) * both.height();
    };
    return *std::min_element(std::begin(candidates), std::end(candidates),
                             [&](const QRect& a, const QRect& b) { return covered(a) < covered(b); });
}
