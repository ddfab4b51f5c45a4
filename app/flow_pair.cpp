#include "app/flow_pair.h"

#include <algorithm>

#include <QBoxLayout>
#include <QResizeEvent>

Flow_Pair::Flow_Pair(QWidget* first, QWidget* second, int side_width, QWidget* parent)
    : QWidget(parent), first_(first), second_(second), side_width_(side_width)
{
    layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(first_, 1);
    layout_->addWidget(second_);
}

bool Flow_Pair::side_by_side() const { return layout_->direction() == QBoxLayout::LeftToRight; }

int Flow_Pair::side_by_side_width() const
{
    const auto least = [](const QWidget* w) { return w->minimumSizeHint().expandedTo(w->minimumSize()).width(); };
    return least(first_) + layout_->spacing() + std::max(side_width_, least(second_));
}

QSize Flow_Pair::minimumSizeHint() const
{
    // The narrow form: one above the other.
    const QSize a = first_->minimumSizeHint().expandedTo(first_->minimumSize());
    const QSize b = second_->minimumSizeHint().expandedTo(second_->minimumSize());
    return QSize(std::max(a.width(), b.width()), a.height() + layout_->spacing() + b.height());
}

void Flow_Pair::turn(int width)
{
    const auto direction = width >= side_by_side_width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() == direction)
        return;
    layout_->setDirection(direction);
    if (direction == QBoxLayout::LeftToRight) {
        second_->setFixedWidth(side_width_);
    } else {
        second_->setMinimumWidth(0);
        second_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void Flow_Pair::resizeEvent(QResizeEvent* event)
{
    turn(event->size().width());
    QWidget::resizeEvent(event);
}
