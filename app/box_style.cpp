#include "app/box_style.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

Box_Style::Box_Style(QObject* parent) : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
    setParent(parent);
}

void Box_Style::keep_panels(bool keep)
{
    keep_ = keep;
    if (!keep)
        panels_.clear();
}

void Box_Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // The copy is drawn over the box's own background, which must be one
    // colour the box fills itself.
    const QBrush background = widget ? widget->palette().brush(widget->backgroundRole()) : QBrush();
    if (!keep_ || element != PE_PanelLineEdit || !frame || !widget || !widget->autoFillBackground() ||
        background.style() != Qt::SolidPattern || painter->worldTransform().type() > QTransform::TxTranslate) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    const Look look{frame->rect.width(),
                    frame->rect.height(),
                    uint(frame->state),
                    frame->palette.cacheKey(),
                    background.color().rgba(),
                    ratio,
                    frame->lineWidth,
                    frame->midLineWidth,
                    uint(frame->features),
                    int(frame->direction)};
    auto found = std::find_if(panels_.begin(), panels_.end(), [&look](const auto& kept) { return kept.first == look; });
    if (found == panels_.end()) {
        QPixmap panel(frame->rect.size() * ratio);
        panel.setDevicePixelRatio(ratio);
        panel.fill(background.color());
        QPainter p(&panel);
        p.setPen(painter->pen());
        p.setBrush(painter->brush());
        p.setFont(painter->font());
        p.setRenderHints(painter->renderHints());
        QStyleOptionFrame at_origin = *frame;
        at_origin.rect.moveTo(0, 0);
        QProxyStyle::drawPrimitive(element, &at_origin, &p, widget);
        p.end();
        found = panels_.insert(panels_.end(), {look, panel});
    }
    painter->drawPixmap(frame->rect.topLeft(), found->second);
}
