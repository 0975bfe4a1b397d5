/*
 * Builds the scheme pane from top to bottom: the title label, two stacked pages of sample rows
 * chosen by a drawn tab bar (frequency sliders, and location names beside a graph), a row of loop
 * counters, and a transport and volume bar. The row widgets follow TSchemeRowsModel through the
 * connections made in ObserveRows. The constructor hooks scheduler callbacks that redraw the
 * counters, the slots, the progress bars and the graph. It also hooks the Schemes table's
 * AfterScroll, which resets the loop. The destructor removes every one of these hooks. The open
 * scheme is read, never changed, through the list panel's OpenSchemeIndex.
 */
#include "scheme/scheme_panel.h"

#include "playback/scheduler.h"
#include "playback/playback_row.h"
#include "playback/scheme_session.h"
#include "scheme/scheme_list_panel.h"
#include "store/library_tables.h"
#include "ui/empty_hint.h"
#include "ui/hints.h"
#include "scheme/location_graph.h"
#include "scheme/scheme_rows_model.h"
#include "scheme/sample_slot.h"
#include "scheme/title_label.h"
#include "ui/error_guard.h"
#include "ui/panel_style.h"
#include "ui/widgets/drawn_tab_bar.h"
#include "ui/widgets/gauge.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/mixer_slider.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Scrolls only vertically. Because the area resizes its widget, the rows panel always takes the
// area's width.
QScrollArea* RowsArea(const char* name, const char* rowsName, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(BlackPanel(rowsName));
    return area;
}

} // namespace

TSchemePanel::TSchemePanel(TLibraryTables& tables, TSchemeSession& session, const TSchemeListPanel& schemeList,
                           IPrompts& prompts, IClock& clock, QWidget* parent)
    : QWidget(parent), m_tables(tables), m_schemeList(schemeList), m_session(session), m_prompts(prompts),
      m_clock(clock)
{
    setObjectName("PropGroup");
    // Made before ObserveRows connects its signals, so no row change is missed.
    m_rows = new TSchemeRowsModel(m_tables, m_session, this);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = Column(this, 0, 2);
    lblAmbitoneTitle = new TTitleLabel(this);
    lblAmbitoneTitle->setObjectName("lblAmbitoneTitle");
    lblAmbitoneTitle->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(lblAmbitoneTitle);

    NoteBook = new QStackedWidget(this);
    NoteBook->setObjectName("NoteBook");

    FreqPage = BlackPanel("FreqPage");
    FreqPage->setProperty("helpContext", 130);
    auto* freq = Column(FreqPage, 2, 2);
    freq->addWidget(PaneHeader(QStringLiteral("Frequency of Occurrence"), FreqPage));
    auto* ends = new QHBoxLayout;
    // Kept so FitRowsToFont can line the "Seldom" and "Often" labels up with the sliders.
    m_sliderEnds = ends;
    ends->addWidget(new QLabel(QStringLiteral("Seldom")));
    ends->addStretch(1);
    ends->addWidget(new QLabel(QStringLiteral("Often")));
    freq->addLayout(ends);
    FreqScroll = RowsArea("FreqScroll", "FreqRows", FreqPage);
    FreqScroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the rows themselves
    freq->addWidget(FreqScroll, 1);
    chkCounter = new QCheckBox(QStringLiteral("Show samples' timer progress"), FreqPage);
    chkCounter->setObjectName("chkCounter");
    freq->addWidget(chkCounter);

    LocationPage = BlackPanel("LocationPage");
    LocationPage->setProperty("helpContext", 150);
    auto* location = Column(LocationPage, 2, 2);
    location->addWidget(PaneHeader(QStringLiteral("Location"), LocationPage));
    HidePanel = BlackPanel("HidePanel", LocationPage);
    auto* hide = new QHBoxLayout(HidePanel);
    hide->setContentsMargins(0, 0, 0, 0);
    LocationScroll = RowsArea("LocationScroll", "LocationRows", HidePanel);
    hide->addWidget(LocationScroll);
    // The graph takes the stretch; the location names keep the fixed width that FitRowsToFont
    // sets.
    hide->addWidget(BuildGraphPanel(HidePanel), 1);
    location->addWidget(HidePanel, 1);

    // Pages go in the same order as the tabs: Frequency is page 0 and Location is page 1.
    NoteBook->addWidget(FreqPage);
    NoteBook->addWidget(LocationPage);
    layout->addWidget(NoteBook, 1);

    TabSet = new TDrawnTabBar(this);
    TabSet->setObjectName("TabSet");
    TabSet->setAccessibleName(QStringLiteral("Pages"));
    TabSet->setShape(QTabBar::RoundedSouth);
    TabSet->addTab(QStringLiteral("Frequency"));
    TabSet->addTab(QStringLiteral("Location"));
    // Each tab is painted by tsSelDrawTab, which gets the bar, the tab's index and its rectangle.
    TabSet->OnDrawTab = [this](QPainter& painter, int index, const QRect& rect) {
        tsSelDrawTab(painter, *TabSet, index, rect);
    };
    connect(TabSet, &QTabBar::currentChanged, this,
            [this](int page) { Guarded(&m_prompts, [&] { TabSetChange(page); }); });
    layout->addWidget(TabSet);

    layout->addWidget(BuildLoopRow());
    layout->addWidget(BuildToolBar());

    // Hidden, and counted only by the empty hint: no items means no sample rows.
    PropList = new QListWidget(this);
    PropList->setObjectName("PropList");
    PropList->hide();
    txtEditName = new QLineEdit(this);
    txtEditName->setObjectName("txtEditName");
    txtEditName->setAccessibleName(QStringLiteral("Sample name"));
    txtEditName->setFrame(false);
    txtEditName->hide();
    // Keys typed in the sample-name field go through this panel's event filter.
    txtEditName->installEventFilter(this);

    for (QWidget* rows : {RowsContainer(), LocationScroll->widget()}) {
        rows->installEventFilter(this);
        rows->setAcceptDrops(true); // samples from the library
    }
    // The hint shows only when a scheme is open and has no samples, so an empty pane with no
    // scheme shows nothing.
    m_emptyHint = new TEmptyHint(FreqScroll->viewport(),
                                 QStringLiteral("Select a sample in the library, then Samples > Use Sample"),
                                 [this] { return m_schemeList.OpenSchemeIndex() >= 0 && PropList->count() == 0; },
                                 PropList->model());
    FitRowsToFont();
    for (QWidget* rows : {RowsContainer(), LocationScroll->widget()})
        rows->setStyleSheet(QString::fromLatin1(SampleRowsStyleSheet()));
    // The tag is the 1 or 2 given in BuildLoopRow, passed unchanged to ChangeLoopLength.
    for (QToolButton* arrow : {UpButton, DownButton}) {
        const int tag = arrow->property("tag").toInt();
        connect(arrow, &QToolButton::clicked, this,
                [this, tag] { Guarded(&m_prompts, [&] { Scheduler().ChangeLoopLength(tag); }); });
    }
    ObserveRows();
    Scheduler().OnTransportChanged = [this] { ShowTransport(); };
    // Row numbers outside the shown slots are dropped.
    Scheduler().OnRowChanged = [this](int row) {
        if (row >= 0 && row < RowCount())
            ShowSampleSlot(Slot(row));
    };
    Scheduler().OnMotionTick = [this] { MotionTicked(); };
    // A row that starts to sound shows it on the graph.
    Scheduler().OnEvent = [this](int row, TPlaybackEvent event) {
        // End events are not drawn; every other event marks the row on the graph.
        if (event != TPlaybackEvent::End)
            Graph->RowFired(row);
    };
    Scheduler().OnRowProgress = [this](int row, int elapsed, int period) {
        if (!chkCounter->isChecked() || row < 0 || row >= RowCount())
            return;
        TFreqSlider* slider = Slot(row).FreqSlider;
        // The bar is the elapsed share of the period in slider pixels, rounded half to even: 15 of
        // 60 on a 200-pixel slider gives 50. A period of 0 or less fills the whole slider.
        const int width = period > 0 ? int(RoundHalfEven((long double)elapsed / period * slider->width()))
                                     : slider->width();
        slider->SetProgressWidth(width);
    };
    // Unchecked, the bars go; checked, they come with the next tick.
    connect(chkCounter, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            for (int i = 0; i < RowCount(); ++i)
                Slot(i).FreqSlider->SetProgressWidth(0);
    });
    // Each move of the Schemes cursor resets the scheduler's loop to that record's period.
    m_tables.tblSchemes->AfterScroll = [this](TTable& t) { tblSchemesAfterScroll(t); };
    // A scheme left hands its samples back to the system once the window
    // has answered the user: the functor holds them until the loop runs it.
    m_session.SetReleaseLater([this](std::shared_ptr<void> samples) {
        QTimer::singleShot(0, this, [samples = std::move(samples)] {});
    });
    // Brings the counters in line with the scheduler before any callback has run.
    ShowTransport();
}

TSchemePanel::~TSchemePanel()
{
    // Every hook set in the constructor captures this, so each one is removed before the panel
    // goes.
    m_tables.tblSchemes->AfterScroll = nullptr;
    Scheduler().OnTransportChanged = nullptr;
    Scheduler().OnRowChanged = nullptr;
    Scheduler().OnRowProgress = nullptr;
    Scheduler().OnMotionTick = nullptr;
    Scheduler().OnEvent = nullptr;
    m_session.SetReleaseLater(nullptr);
    // The rows' controls go before the session's rows they show.
    m_slots.clear();
    m_spareSlots.clear();
}

// Returns the panel's focusable controls in a fixed order.
std::vector<QWidget*> TSchemePanel::TabChain() const
{
    return {chkCounter, Graph,      tsSel,           PatternButton,    chkPattern,
            TabSet,     UpButton,   DownButton,      PlaySchemeButton, StopSchemeButton, MasterVolumeSlider};
}

// Each model signal updates only the slot it names. Settings changes outside the shown rows are
// dropped, as they are in the scheduler's row callback.
void TSchemePanel::ObserveRows()
{
    connect(m_rows, &TSchemeRowsModel::RowAdded, this, [this](int row) { ShowAddedRow(row); });
    connect(m_rows, &TSchemeRowsModel::RowRemoved, this, [this](int row) { DropShownRow(row); });
    connect(m_rows, &TSchemeRowsModel::RowsCleared, this, [this] { ParkRows(); });
    connect(m_rows, &TSchemeRowsModel::RowSettingsChanged, this, [this](int row) {
        if (row >= 0 && row < RowCount())
            ShowSampleSlot(Slot(row));
    });
    connect(m_rows, &TSchemeRowsModel::RowRenamed, this,
            [this](int row) { ShowRowName(row, m_rows->Entry(row).Name); });
    connect(m_rows, &TSchemeRowsModel::TakesChanged, this, [this](int row) { ShowChangedTakes(row); });
}

void TSchemePanel::FitRowsToFont()
{
    // For example, with SliderLeft 120, GainSliderWidth 40, a 16-pixel scroll bar and a 1-pixel
    // frame, the least width is 120+60+4+40+105+16+2 = 347.
    const TRowMetrics rows = RowMetrics(RowsContainer()->fontMetrics());
    // "Often" ends over the frequency slider's end, left of the level.
    m_sliderEnds->setContentsMargins(rows.SliderLeft(), 0, 105 + GainSliderWidth + 4, 0);
    // The rows never narrow their frequency sliders below this: the window
    // scrolls instead.
    constexpr int leastSlider = 60;
    FreqScroll->setMinimumWidth(rows.SliderLeft() + leastSlider + 4 + GainSliderWidth + 105 +
                                FreqScroll->verticalScrollBar()->sizeHint().width() + 2 * FreqScroll->frameWidth());
    LocationScroll->setFixedWidth(rows.NameWidth + 10); // the names, and room for the frame
    // Re-lays the rows after the widths change.
    LayoutRows();
}

void TSchemePanel::changeEvent(QEvent* event)
{
    // The base class handles the event first.
    QWidget::changeEvent(event);
    // m_sliderEnds is null until the constructor sets it, so a font change that comes earlier does
    // not reach FitRowsToFont.
    if (event->type() == QEvent::FontChange && m_sliderEnds)
        FitRowsToFont();
}

QWidget* TSchemePanel::BuildLoopRow()
{
    // Two lines, so that the scheme pane stays narrow: the loop counters
    // above, the progress of the loop beside the play time below.
    QWidget* row = BlackPanel("LoopRow");
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    auto led = [row](const char* name, int digits, const char* accessibleName) {
        auto* display = new TLedNumber(row);
        display->setObjectName(name);
        display->setAccessibleName(QString::fromLatin1(accessibleName));
        display->SetDigits(digits);
        return display;
    };
    auto label = [row](const char* text) {
        auto* caption = new QLabel(QString::fromLatin1(text), row);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return caption;
    };
    // Kept small and stacked so both arrows fit beside the loop length display. The tag is read
    // back in the constructor to pick the change.
    auto arrow = [row](const char* name, Qt::ArrowType type, int tag, const char* accessibleName) {
        auto* button = new QToolButton(row);
        button->setObjectName(name);
        button->setAccessibleName(QString::fromLatin1(accessibleName));
        button->setArrowType(type);
        button->setFixedSize(16, 10);
        button->setAutoRepeat(true); // the click repeats while held down
        button->setProperty("tag", tag);
        return button;
    };

    LoopCount = led("LoopCount", 3, "Loop time");
    lblLoopLength = led("lblLoopLength", 3, "Loop length");
    PlayTime = led("PlayTime", 5, "Play time");
    UpButton = arrow("UpButton", Qt::UpArrow, 1, "Longer loop");
    DownButton = arrow("DownButton", Qt::DownArrow, 2, "Shorter loop");
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(UpButton);
    arrows->addWidget(DownButton);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(4);
    counters->addWidget(label("Loop time: "));
    counters->addWidget(LoopCount);
    counters->addSpacing(8);
    counters->addWidget(label("Loop length: "));
    counters->addWidget(lblLoopLength);
    counters->addLayout(arrows);
    counters->addStretch(1);
    // The counters span all three columns of the first line, over the gauge, its label and the
    // play time.
    grid->addLayout(counters, 0, 0, 1, 3);

    ProgressGauge = new TGauge(row);
    ProgressGauge->setObjectName("ProgressGauge");
    ProgressGauge->setAccessibleName(QStringLiteral("Loop progress"));
    ProgressGauge->setMinimumWidth(40);
    grid->addWidget(ProgressGauge, 1, 0);
    grid->addWidget(label("Play time: "), 1, 1);
    grid->addWidget(PlayTime, 1, 2);
    // Only the gauge column stretches, so the play time stays at the right edge.
    grid->setColumnStretch(0, 1);
    return row;
}

QWidget* TSchemePanel::BuildToolBar()
{
    QWidget* bar = BlackPanel("ToolBar");
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 4);
    PlaySchemeButton = new QToolButton(bar);
    PlaySchemeButton->setObjectName("PlaySchemeButton");
    // Checkable so the bound play action can show whether the scheme is playing.
    PlaySchemeButton->setCheckable(true);
    PlaySchemeButton->setIconSize(QSize(20, 20));
    StopSchemeButton = new QToolButton(bar);
    StopSchemeButton->setObjectName("StopSchemeButton");
    StopSchemeButton->setIconSize(QSize(20, 20));
    layout->addWidget(PlaySchemeButton);
    layout->addWidget(StopSchemeButton);
    layout->addStretch(1);
    layout->addWidget(new QLabel(QStringLiteral("Volume"), bar));
    MasterVolumeSlider = new TMMMixerSlider(bar);
    MasterVolumeSlider->setObjectName("MasterVolumeSlider");
    MasterVolumeSlider->setFixedWidth(110);
    SetHint(MasterVolumeSlider, QStringLiteral("Main Volume"));
    layout->addWidget(MasterVolumeSlider);
    return bar;
}

// Keeps the play action for ShowTransport and StopForSchemeChange, then syncs its checked state at
// once.
void TSchemePanel::BindTransport(QAction* play, QAction* stop)
{
    m_playAction = play;
    PlaySchemeButton->setDefaultAction(play);
    StopSchemeButton->setDefaultAction(stop);
    ShowTransport();
}

void TSchemePanel::BindVolumeControl(TMMMixerControl* control)
{
    MasterVolumeSlider->SetControl(control);
}

TScheduler& TSchemePanel::Scheduler()
{
    return m_session.Scheduler();
}

const TScheduler& TSchemePanel::Scheduler() const
{
    return m_session.Scheduler();
}

int TSchemePanel::LoopPosition() const
{
    return Scheduler().LoopPosition();
}

// Counts the slot widgets shown, which is the bound used by every row callback.
int TSchemePanel::RowCount() const
{
    return static_cast<int>(m_slots.size());
}

QWidget* TSchemePanel::RowsContainer() const
{
    return FreqScroll->widget();
}

void TSchemePanel::ShowTransport()
{
    const TScheduler& scheduler = Scheduler();
    lblLoopLength->SetValue(scheduler.LoopLength());
    LoopCount->SetValue(scheduler.LoopCount());
    PlayTime->SetValue(scheduler.PlayTime());
    ProgressGauge->SetProgress(scheduler.GaugePercent());
    // The button follows the scheduler when the scheduler moves it (Play,
    // Stop, another scheme), and is left alone otherwise.
    if (m_playAction && scheduler.PlayButtonDown() != m_shownButtonDown)
        m_playAction->setChecked(scheduler.PlayButtonDown());
    // Remembers what the scheduler last reported, not what the button shows. If the scheduler
    // stays down after the user unchecks the button, later calls leave the button alone.
    m_shownButtonDown = scheduler.PlayButtonDown();
}

bool TSchemePanel::PlayButtonDown() const
{
    // Reads the button itself, which can differ from the scheduler's state.
    return PlaySchemeButton->isChecked();
}

void TSchemePanel::SetTitle(const QString& title) const
{
    lblAmbitoneTitle->SetTitle(title);
}

void TSchemePanel::StopForSchemeChange()
{
    // With Keep Playing When Switching, a scene that plays (and is not
    // already going) crossfades into the next one instead of being cut.
    m_crossfade = m_keepPlaying && Scheduler().Playing() && !m_session.FadingOut();
    // A fade already running is cut at once instead of overlapping the next scheme.
    if (m_session.FadingOut())
        m_session.StopNow();
    // Keeps the current loop length across the change of scheme.
    Scheduler().SchemeSelected(Scheduler().LoopLength());
    if (m_playAction)
        m_playAction->setChecked(false);
}

void TSchemePanel::tblSchemesAfterScroll(TTable& table)
{
    // An empty table resets the loop to 0; otherwise the record's LoopPeriod is used, which is 60
    // for a new scheme.
    Scheduler().ResetLoop(table.IsEmpty() ? 0 : table.FieldByName("LoopPeriod").AsInteger());
}

void TSchemePanel::HideRows()
{
    FreqScroll->hide();
    // HidePanel also holds the location graph, so it hides with the names.
    HidePanel->hide();
}
