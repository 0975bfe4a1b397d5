#pragma once
// The open ambitone's title over its rows. A title of any length asks no
// width of the window: it is drawn elided to the width the pane gives it,
// and shown whole in its tooltip and to screen readers.

#include <QLabel>

class TTitleLabel : public QLabel {
    Q_OBJECT

public:
    explicit TTitleLabel(QWidget* parent = nullptr);
    void SetTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
};
