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
        // The chosen tab is lit: a green ground in a lime edge; the others
        // stay dark in a grey one, their captions still reading.
        const bool chosen = i == currentIndex();
        painter.fillRect(tab, chosen ? QColor(0, 64, 0) : QColor(Qt::black));
        painter.setPen(chosen ? QColor(0, 255, 0) : QColor(96, 96, 96));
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
