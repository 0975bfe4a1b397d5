// The Location page's graph side: the location graph with its two views,
// the mouse readout, "Show patterns in motion" and the Pattern button, and
// what a click on the graph does to the selected row.
#include "scheme/scheme_panel.h"

#include "playback/playback_channel.h"
#include "playback/scheduler.h"
#include "scheme/location_graph.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_rows_model.h"
#include "ui/error_guard.h"
#include "ui/hints.h"
#include "ui/panel_style.h"
#include "ui/widgets/drawn_tab_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

QWidget* TSchemePanel::BuildGraphPanel(QWidget* parent)
{
    GraphPanel = BlackPanel("GraphPanel", parent);
    auto* column = Column(GraphPanel, 0, 0);
    Graph = new TLocationGraph(m_clock, GraphPanel);
    Graph->Rows = [this]() -> const std::vector<TPlaybackRow*>& { return Scheduler().Rows(); };
    Graph->SelectedRow = [this] { return m_selectedRow; };
    Graph->FollowChannels = [this] { return chkPattern->isChecked() && Scheduler().PlayButtonDown(); };
    Graph->Playing = [this] { return Scheduler().PlayButtonDown(); };
    Graph->RowName = [this](int row) {
        return row >= 0 && row < RowCount() ? Slot(row).NameLabel->property("caption").toString() : QString();
    };
    Graph->OnMouseMove = [this] { Guarded(&m_prompts, [this] { GraphMouseMove(); }); };
    Graph->OnClick = [this] { Guarded(&m_prompts, [this] { GraphClick(); }); };
    Graph->OnKey = [this](int key, Qt::KeyboardModifiers modifiers) {
        bool used = false;
        Guarded(&m_prompts, [&] { used = GraphKey(key, modifiers); });
        return used;
    };
    SetHint(Graph, QStringLiteral("Location graph|Click to place the selected sample; arrow keys move it (Shift for "
                                  "larger steps), Page Up and Page Down select another sample."));
    column->addWidget(Graph, 1);

    tsSel = new TDrawnTabBar(GraphPanel);
    tsSel->setObjectName("tsSel");
    tsSel->setAccessibleName(QStringLiteral("Location views"));
    // Doubled, the ampersand is a character and not an access key, so that
    // a screen reader reads it.
    tsSel->addTab(QStringLiteral("Pan && Distance"));
    tsSel->addTab(QStringLiteral("Pan && Elevation"));
    // Captions are drawn from the tab's left edge: little padding, so that
    // both tabs fit under the graph at the window's first size.
    tsSel->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 4px; }"));
    tsSel->OnDrawTab = [this](QPainter& painter, int index, const QRect& rect) {
        tsSelDrawTab(painter, *tsSel, index, rect);
    };
    connect(tsSel, &QTabBar::currentChanged, this, [this](int view) { Graph->SetView(view); });
    // The graph shows the rows as they are placed, added and taken out.
    for (auto change : {&TSchemeRowsModel::RowSettingsChanged, &TSchemeRowsModel::RowAdded,
                        &TSchemeRowsModel::RowRemoved, &TSchemeRowsModel::TakesChanged})
        connect(m_rows, change, Graph, [this] { Graph->update(); });
    column->addWidget(tsSel);

    // Two lines, so that the pane stays as narrow as the Frequency page:
    // the readout and the Pattern button, then the check box.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 2, 2, 0);
    lblCoords = new QLabel(GraphPanel);
    lblCoords->setObjectName("lblCoords");
    lblCoords->setAlignment(Qt::AlignCenter);
    // Wide enough for the widest readout over the graph; a drag beyond it
    // widens it further (GraphMouseMove).
    lblCoords->setMinimumWidth(lblCoords->fontMetrics().horizontalAdvance(QStringLiteral("-10.00,-10.00")) + 6);
    bar->addWidget(lblCoords);
    bar->addStretch(1);
    PatternButton = new QToolButton(GraphPanel);
    PatternButton->setObjectName("PatternButton");
    PatternButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(PatternButton);
    column->addLayout(bar);
    chkPattern = new QCheckBox(QStringLiteral("Show patterns in motion"), GraphPanel);
    chkPattern->setObjectName("chkPattern");
    SetHint(chkPattern, QStringLiteral("Animate patterns when ambitone is playing"));
    connect(chkPattern, &QCheckBox::clicked, this, [this] { Guarded(&m_prompts, [this] { chkPatternClick(); }); });
    column->addWidget(chkPattern);
    return GraphPanel;
}

void TSchemePanel::GraphMouseMove()
{
    const QLocale locale;
    lblCoords->setText(QStringLiteral("%1,%2").arg(locale.toString(double(Graph->MouseX()), 'f', 2),
                                                   locale.toString(double(Graph->MouseY()), 'f', 2)));
    const int needed = lblCoords->fontMetrics().horizontalAdvance(lblCoords->text()) + 6;
    if (needed > lblCoords->minimumWidth())
        lblCoords->setMinimumWidth(needed);
}

void TSchemePanel::GraphClick()
{
    PlaceSelectedRow(-Graph->MouseX(), Graph->MouseY());
}

bool TSchemePanel::GraphKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        if (RowCount() == 0)
            return true;
        const int step = key == Qt::Key_PageUp ? -1 : 1;
        const int from = m_selectedRow < 0 ? (step > 0 ? -1 : RowCount()) : m_selectedRow;
        SelectRow(std::clamp(from + step, 0, RowCount() - 1));
        return true;
    }
    int across = 0, down = 0;
    switch (key) {
    case Qt::Key_Left: across = -1; break;
    case Qt::Key_Right: across = 1; break;
    case Qt::Key_Up: down = -1; break;
    case Qt::Key_Down: down = 1; break;
    default: return false;
    }
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return true;
    const TPlaybackRow& record = *Scheduler().Rows().at(static_cast<size_t>(m_selectedRow));
    // Half a unit a step, two and a half with Shift (a quarter of the way
    // to the graph's edge); the marker stops at the edge, where it is still
    // seen.
    const float step = modifiers & Qt::ShiftModifier ? 2.5f : 0.5f;
    auto moved = [step](float at, int direction) {
        return direction == 0 ? at : std::clamp(at + step * float(direction), -10.0f, 10.0f);
    };
    const float v = Graph->View() == TLocationGraph::PanDistance ? record.CoordZ : record.CoordY;
    // The graph's left edge is the listener's right (+X).
    PlaceSelectedRow(moved(record.CoordX, -across), moved(v, down));
    return true;
}

void TSchemePanel::PlaceSelectedRow(float x, float v)
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    if (Graph->View() == TLocationGraph::PanDistance)
        m_rows->PlaceRow(m_selectedRow, x, std::nullopt, v);
    else
        m_rows->PlaceRow(m_selectedRow, x, v, std::nullopt);
}

void TSchemePanel::tsSelDrawTab(QPainter& painter, const QTabBar& tabs, int index, const QRect& rect)
{
    painter.setPen(QColor(0, 255, 0));
    painter.setFont(tabs.font());
    const QFontMetrics metrics = painter.fontMetrics();
    const int top = rect.bottom() / 2 - metrics.height() / 2;
    // An ampersand is doubled in the tab's text so as not to be an access key.
    const QString caption = QString(tabs.tabText(index)).replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter.drawText(rect.left(), top + metrics.ascent(), caption);
    Graph->update();
}

void TSchemePanel::chkPatternClick()
{
    Graph->update();
}

void TSchemePanel::MotionTicked()
{
    if (chkPattern->isChecked() && TabSet->currentIndex() == 1)
        Graph->update();
}
