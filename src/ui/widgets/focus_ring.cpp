/*
 * Draws a one-pixel white outline inside a focused widget's edge, over a slider's own painting.
 */
#include "ui/widgets/focus_ring.h"

#include <QPainter>
#include <QPen>

void PaintFocusRing(QPainter& painter, const QWidget& widget)
{
    if (!widget.hasFocus())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel because an unantialiased one-pixel pen draws a rectangle's right and
    // bottom edges one pixel beyond its width and height.
    painter.drawRect(widget.rect().adjusted(0, 0, -1, -1));
    painter.restore();
}

TRingedSlider::TRingedSlider(QWidget* parent, Qt::Orientation orientation) : QSlider(orientation, parent) {}

void TRingedSlider::paintEvent(QPaintEvent* event)
{
    // The slider paints first, so the ring lies on top of it.
    QSlider::paintEvent(event);
    QPainter painter(this);
    PaintFocusRing(painter, *this);
}
