#include "ui/widgets/drawn_tab_bar.h"

#include <QPainter>
#include <QPen>

TDrawnTabBar::TDrawnTabBar(QWidget* parent) : QTabBar(parent)
{
    setDrawBase(false);
    setExpanding(false);
}

void TDrawnTabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        // A dark grey, so that lime captions read on the tabs not chosen too.
        painter.fillRect(tab, i == currentIndex() ? QColor(Qt::black) : QColor(64, 64, 64));
        painter.setPen(QColor(96, 96, 96));
        painter.drawRect(tab.adjusted(0, 0, -1, -1));
        if (i == currentIndex() && hasFocus()) {
            // The keyboard's place, in the white ring every focused control
            // wears: arrows move between the tabs.
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(tab).adjusted(1, 1, -1, -1));
        }
        if (OnDrawTab) {
            painter.save();
            OnDrawTab(painter, i, tab);
            painter.restore();
        }
    }
}
