/*
 * Turns a box layout of two widgets from a column into a row and back as its width changes. Each
 * resize passes the new width to turn(), which compares it with side_by_side_width() and touches
 * the layout only when the direction differs.
 */
#include "app/flow_pair.h"

#include <algorithm>

#include <QBoxLayout>
#include <QResizeEvent>

#include "app/placement.h"

Flow_Pair::Flow_Pair(QWidget* main, QWidget* side, int side_width, Side where, int side_share)
    : main_(main), side_(side), side_width_(side_width), side_share_(side_share)
{
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (where == Side::before)
        layout_->addWidget(side_, side_share_);
    layout_->addWidget(main_, 3);
    if (where == Side::after)
        layout_->addWidget(side_, side_share_);
}

int Flow_Pair::side_by_side_width() const
{
    // With a main widget at least 300 wide, a spacing of 6 and a panel of 200, the row starts at
    // 506. A panel that needs more than side_width_ raises that limit.
    return least_size(*main_).width() + layout_->spacing() + std::max(side_width_, least_size(*side_).width());
}

QSize Flow_Pair::minimumSizeHint() const
{
    // The narrow form: one above the other.
    const QSize a = least_size(*main_);
    const QSize b = least_size(*side_);
    return QSize(std::max(a.width(), b.width()), a.height() + layout_->spacing() + b.height());
}

void Flow_Pair::turn(int width)
{
    const auto direction = width >= side_by_side_width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() == direction)
        return;
    layout_->setDirection(direction);
    if (direction == QBoxLayout::LeftToRight) {
        side_->setFixedWidth(side_width_);
        layout_->setStretchFactor(side_, 0);
    } else {
        // setFixedWidth set both the minimum and the maximum, so both are released here; otherwise
        // the panel would keep its row width in the column.
        side_->setMinimumWidth(0);
        side_->setMaximumWidth(QWIDGETSIZE_MAX);
        layout_->setStretchFactor(side_, side_share_);
    }
}

void Flow_Pair::resizeEvent(QResizeEvent* event)
{
    turn(event->size().width());
    QWidget::resizeEvent(event);
}
