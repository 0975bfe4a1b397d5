/*
 * Lays a centred label over a host widget and shows it only while the given emptiness test returns
 * true. The test is run again on the host's resize and show events, through an event filter, and
 * on the watched model's row, reset and layout signals. Refresh stretches the label over the host
 * and raises it before showing it.
 */
#include "ui/empty_hint.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QLabel>
#include <QWidget>

TEmptyHint::TEmptyHint(QWidget* host, const QString& text, std::function<bool()> empty,
                       const QAbstractItemModel* watched)
    : QObject(host), m_host(host), m_label(new QLabel(text, host)), m_empty(std::move(empty))
{
    m_label->setObjectName(QStringLiteral("EmptyHint"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setStyleSheet(QStringLiteral("QLabel { color: #7fcf7f; background: transparent; padding: 8px; }"));
    m_label->hide();
    host->installEventFilter(this);
    if (watched) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(watched, signal, this, &TEmptyHint::Refresh);
        connect(watched, &QAbstractItemModel::modelReset, this, &TEmptyHint::Refresh);
        connect(watched, &QAbstractItemModel::layoutChanged, this, &TEmptyHint::Refresh);
    }
    // Sets the first state now, so the label is right before any signal or event arrives.
    Refresh();
}

void TEmptyHint::Refresh()
{
    const bool show = m_empty();
    if (show) {
        m_label->setGeometry(m_host->rect());
        m_label->raise();
    }
    // Calls setVisible only when the state actually changes; an unchanged result leaves the label
    // alone.
    if (m_label->isVisibleTo(m_host) != show)
        m_label->setVisible(show);
}

bool TEmptyHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Refresh();
    // The filter only looks at events and always hands them on, so the host still handles its own
    // resize and show.
    return QObject::eventFilter(watched, event);
}
