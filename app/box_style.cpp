#include "app/box_style.h"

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
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6 %7 %8 %9 %10")
                            .arg(frame->rect.width())
                            .arg(frame->rect.height())
                            .arg(uint(frame->state))
                            .arg(frame->palette.cacheKey())
                            .arg(background.color().rgba())
                            .arg(ratio)
                            .arg(frame->lineWidth)
                            .arg(frame->midLineWidth)
                            .arg(uint(frame->features))
                            .arg(int(frame->direction));
    auto found = panels_.constFind(key);
    if (found == panels_.constEnd()) {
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
        found = panels_.insert(key, panel);
    }
    painter->drawPixmap(frame->rect.topLeft(), *found);
}
