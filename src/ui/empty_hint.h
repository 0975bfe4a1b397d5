#pragma once
// A line over an empty pane that says what to do there ("Import sounds
// (Ctrl+I) or drop files here"). It shows while the pane's rule says the
// pane is empty, is looked at again whenever the watched model gains or
// loses rows (and on Refresh), and lets clicks and drops through to the pane.

#include <QObject>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QLabel;
class QWidget;

class TEmptyHint : public QObject {
public:
    // Lies over `host` (a view's viewport, say), which owns it.
    TEmptyHint(QWidget* host, const QString& text, std::function<bool()> empty,
               const QAbstractItemModel* watched = nullptr);

    void Refresh();
    QLabel* Label() const { return m_label; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_host;
    QLabel* m_label;
    std::function<bool()> m_empty;
};
