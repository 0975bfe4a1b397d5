/*
 * Draws a label's text cut off with a trailing ellipsis at the width it is given, and keeps the
 * whole title in its tooltip.
 */
#include "scheme/title_label.h"

#include <QPainter>
#include <QStyle>

TTitleLabel::TTitleLabel(QWidget* parent) : QLabel(parent)
{
    // The pane's width decides; the text's length never does.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TTitleLabel::SetTitle(const QString& title)
{
    setText(title);
    setToolTip(title);
}

void TTitleLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    // Elided to the contents' width, so a title too long for the pane ends in an ellipsis instead
    // of being clipped.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
