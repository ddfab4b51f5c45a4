#include "app/placement.h"

#include <algorithm>
#include <utility>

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

namespace {

// The owner's menu bar, which a window placed over the owner leaves in sight.
int menu_height(QWidget* owner)
{
    auto* window = qobject_cast<QMainWindow*>(owner);
    return window && window->menuBar() ? window->menuBar()->height() : 0;
}

} // namespace

void place_beside_owner(QWidget& window)
{
    QWidget* owner = window.parentWidget();
    if (!owner || !owner->isVisible() || !owner->screen())
        return;
    // The frame the window manager adds is known only once a window shows:
    // the owner's stands for the view's.
    const QMargins frame(owner->geometry().left() - owner->frameGeometry().left(),
                         owner->geometry().top() - owner->frameGeometry().top(),
                         owner->frameGeometry().right() - owner->geometry().right(),
                         owner->frameGeometry().bottom() - owner->geometry().bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect screen = owner->screen()->availableGeometry();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    QRect at = place_beside(owner->frameGeometry(), window.size() + extra, least + extra, screen,
                            frame.top() + menu_height(owner));
    // The window cannot be made smaller than its least size: where that is
    // larger than the place found, it moves back onto the screen.
    at.setSize((at.size() - extra).expandedTo(least) + extra);
    at.moveLeft(std::max(screen.left(), std::min(at.left(), screen.right() + 1 - at.width())));
    at.moveTop(std::max(screen.top(), std::min(at.top(), screen.bottom() + 1 - at.height())));
    window.move(at.topLeft());
    window.resize(at.size() - extra);
}

