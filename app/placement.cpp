#include "app/placement.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QLayout>
#include <QMargins>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

namespace {

// The window's top at the owner's top, moved up as far as needed to end on
// the screen.
int top_beside(const QRect& owner, int height, const QRect& available)
{
    return std::max(available.top(), std::min(owner.top(), available.bottom() + 1 - height));
}

} // namespace

QRect place_beside(const QRect& owner, QSize wanted, QSize minimum, const QRect& available, int keep_top)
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
    if (right_room >= minimum.width())
        return right(right_room);
    if (left_room >= minimum.width())
        return left(left_room);
    if (below_room >= minimum.height())
        return below(below_room);

    // No room anywhere: against a screen's edge beside the owner at its least
    // width, or below the owner's top strip (its title and menu bar, which
    // let it be raised again), as tall as that leaves; the one that keeps
    // the strip in sight, else the one that covers the least of the owner.
    const QSize least(minimum.width(), wanted.height());
    const int strip_end = owner.top() + keep_top;
    const int low_height = std::clamp(available.bottom() + 1 - strip_end, minimum.height(), wanted.height());
    const QRect candidates[] = {
        QRect(std::clamp(owner.left(), available.left(), available.right() + 1 - wanted.width()),
              available.bottom() + 1 - low_height, wanted.width(), low_height),
        QRect(QPoint(available.right() + 1 - least.width(), top_beside(owner, least.height(), available)), least),
        QRect(QPoint(available.left(), top_beside(owner, least.height(), available)), least),
    };
    const auto covered = [&](const QRect& r) {
        const QRect both = r & owner;
        const bool strip_covered = !(r & QRect(owner.left(), owner.top(), owner.width(), keep_top)).isEmpty();
        return std::pair(strip_covered, both.isEmpty() ? 0LL : static_cast<long long>(both.width()) * both.height());
    };
    // In that order: a later one only where it covers clearly less, so that
    // the right side, which leaves the owner's menu in sight, wins a near tie.
    QRect best = candidates[0];
    for (const QRect& c : candidates) {
        const auto [strip, area] = covered(c);
        const auto [best_strip, best_area] = covered(best);
        if (strip < best_strip || (strip == best_strip && area * 10 < best_area * 9))
            best = c;
    }
    return best;
}

Views_Place place_views(const QRect& owner, QSize wanted, QSize least, const QRect& available)
{
    least = least.boundedTo(available.size());
    const int width = std::min(wanted.width(), available.width());
    const auto right_of = [&](const QRect& o) {
        return QRect(o.right() + 1, available.top(), std::min(width, available.right() - o.right()),
                     available.height());
    };
    const auto left_of = [&](const QRect& o) {
        const int w = std::min(width, o.left() - available.left());
        return QRect(o.left() - w, available.top(), w, available.height());
    };
    const int right_room = available.right() - owner.right();
    const int left_room = owner.left() - available.left();
    if (right_room >= width)
        return {owner, right_of(owner)};
    if (left_room >= width)
        return {owner, left_of(owner)};
    // Short of room on both sides: the owner goes to the corner, where the
    // room beside it is the most there can be, unless it stands there
    // already or has as much where it is.
    const QRect corner(available.topLeft(), owner.size());
    const int corner_room = available.right() - corner.right();
    if (std::max(right_room, left_room) >= std::max(corner_room, least.width()))
        return right_room >= left_room ? Views_Place{owner, right_of(owner)} : Views_Place{owner, left_of(owner)};
    if (corner_room >= least.width())
        return {corner, right_of(corner)};
    const int below_room = available.bottom() - corner.bottom();
    if (below_room >= least.height())
        return {corner, QRect(available.left(), corner.bottom() + 1, width, below_room)};
    // No room at all: at its least width against the right edge.
    return {corner, QRect(available.right() + 1 - least.width(), available.top(), least.width(), available.height())};
}

std::optional<QRect> free_place(QSize size, const std::vector<QRect>& taken, const QRect& available)
{
    if (size.width() > available.width() || size.height() > available.height())
        return std::nullopt;
    std::vector<QPoint> at;
    for (const QRect& t : taken) {
        at.emplace_back(t.left(), t.bottom() + 1);
        at.emplace_back(t.right() + 1, t.top());
        at.emplace_back(t.left() - size.width(), t.top());
        at.emplace_back(t.left(), t.top() - size.height());
    }
    at.push_back(available.topLeft());
    at.emplace_back(available.right() + 1 - size.width(), available.top());
    at.emplace_back(available.left(), available.bottom() + 1 - size.height());
    at.emplace_back(available.right() + 1 - size.width(), available.bottom() + 1 - size.height());
    for (const QPoint& p : at) {
        // Slid along its side onto the area.
        QRect r(p, size);
        r.moveLeft(std::clamp(r.left(), available.left(), available.right() + 1 - size.width()));
        r.moveTop(std::clamp(r.top(), available.top(), available.bottom() + 1 - size.height()));
        if (std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); }))
            return r;
    }
    return std::nullopt;
}

namespace {

// The frame a window manager has put round a window that shows; none until
// it has.
QMargins frame_margins(const QWidget& shown)
{
    return QMargins(shown.geometry().left() - shown.frameGeometry().left(),
                    shown.geometry().top() - shown.frameGeometry().top(),
                    shown.frameGeometry().right() - shown.geometry().right(),
                    shown.frameGeometry().bottom() - shown.geometry().bottom());
}

QSize extent(const QMargins& m) { return QSize(m.left() + m.right(), m.top() + m.bottom()); }

// The owner's menu bar, which a window placed over the owner leaves in sight.
int menu_height(QWidget* owner)
{
    auto* window = qobject_cast<QMainWindow*>(owner);
    return window && window->menuBar() ? window->menuBar()->height() : 0;
}

// A window's owner (its parent widget) where it shows on a screen, with
// the frame the window manager put round it, which stands for the
// window's own, known only once that shows.
struct Owner {
    QWidget* widget;
    QMargins frame;
    QSize extra;  // the frame's width and height
    QRect screen;  // the screen's available area
};

std::optional<Owner> shown_owner(const QWidget& window)
{
    QWidget* owner = window.parentWidget();
    if (!owner || !owner->isVisible() || !owner->screen())
        return std::nullopt;
    const QMargins frame = frame_margins(*owner);
    return Owner{owner, frame, extent(frame), owner->screen()->availableGeometry()};
}

} // namespace

QSize least_size(const QWidget& widget) { return widget.minimumSizeHint().expandedTo(widget.minimumSize()); }

void place_beside_owner(QWidget& window)
{
    const auto owner = shown_owner(window);
    if (!owner)
        return;
    const QSize extra = owner->extra;
    const QRect& screen = owner->screen;
    const QSize least = least_size(window);
    QRect at = place_beside(owner->widget->frameGeometry(), window.size() + extra, least + extra, screen,
                            owner->frame.top() + menu_height(owner->widget));
    // The window cannot be made smaller than its least size: where that is
    // larger than the place found, it moves back onto the screen.
    at.setSize((at.size() - extra).expandedTo(least) + extra);
    // Narrowed to the room there, its wrapped lines want more height, as
    // much as the screen has.
    if (const QLayout* layout = window.layout(); layout && layout->hasHeightForWidth()) {
        const int wanted = layout->totalHeightForWidth(at.width() - extra.width()) + extra.height();
        at.setHeight(std::min(std::max(at.height(), wanted), screen.height()));
    }
    at.moveLeft(std::max(screen.left(), std::min(at.left(), screen.right() + 1 - at.width())));
    at.moveTop(std::max(screen.top(), std::min(at.top(), screen.bottom() + 1 - at.height())));
    window.move(at.topLeft());
    window.resize(at.size() - extra);
}


Views_Place place_views_beside_owner(QWidget& views, int wanted_width)
{
    const auto owner = shown_owner(views);
    if (!owner)
        return {};
    const QSize extra = owner->extra;
    const QSize least = least_size(views) + extra;
    QWidget& main = *owner->widget;
    const Views_Place at =
        place_views(main.frameGeometry(), QSize(wanted_width, owner->screen.height()), least, owner->screen);
    if (at.owner != main.frameGeometry())
        main.move(at.owner.topLeft());
    views.move(at.views.topLeft());
    views.resize((at.views.size() - extra).expandedTo(least - extra));
    return at;
}

void place_clear_of(QWidget& window, const std::vector<const QWidget*>& others)
{
    const auto owner = shown_owner(window);
    if (!owner)
        return;
    std::vector<QRect> taken{owner->widget->frameGeometry()};
    for (const QWidget* other : others)
        if (other && other->isVisible())
            taken.push_back(other->frameGeometry());
    const QSize size = window.isVisible() ? window.frameGeometry().size() : window.size() + owner->extra;
    if (const auto at = free_place(size, taken, owner->screen))
        window.move(at->topLeft());
    else
        place_beside_owner(window);
}
