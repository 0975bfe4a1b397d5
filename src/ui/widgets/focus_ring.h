#pragma once
// The white ring a control wears while it has the keyboard, for controls
// whose style sheet cannot draw a border of their own (sliders) and for
// controls that paint themselves.

#include <QSlider>

class QPainter;
class QWidget;

// Draws the ring just inside `widget`'s edge when it has the focus.
void PaintFocusRing(QPainter& painter, const QWidget& widget);

// A slider that shows the ring.
class TRingedSlider : public QSlider {
    Q_OBJECT
public:
    explicit TRingedSlider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

protected:
    void paintEvent(QPaintEvent* event) override;
};
