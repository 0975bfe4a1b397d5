// The rows of the open scheme: building them from SchemeData, writing them
// back, placing a catalogue sample into the scheme, taking rows out, and
// what the user does on a row (selecting it, moving its slider, muting).
#include "scheme/scheme_panel.h"
#include "ui/empty_hint.h"

#include "audio/wave.h"
#include "package/scheme_package.h"
#include "playback/row_variation_store.h"
#include "playback/scheme_settings.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/location_graph.h"
#include "scheme/row_dialogs.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_rows_model.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"
#include "ui/error_guard.h"
#include "ui/hourglass.h"
#include "ui/prompts.h"
#include "ui/widgets/drawn_tab_bar.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/level_meter.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Hides the row containers for as long as a load runs, and puts them back
// however the load ends.
class TLoadingView {
public:
    explicit TLoadingView(TSchemePanel& panel) : m_panel(panel)
    {
        m_panel.FreqScroll->hide();
        m_panel.HidePanel->hide();
        m_panel.FreqScroll->verticalScrollBar()->setEnabled(false);
        m_panel.LocationScroll->verticalScrollBar()->setEnabled(false);
    }
    ~TLoadingView()
    {
        m_panel.HidePanel->show();
        m_panel.FreqScroll->show();
        m_panel.FreqScroll->verticalScrollBar()->setEnabled(true);
        m_panel.LocationScroll->verticalScrollBar()->setEnabled(true);
    }
    TLoadingView(const TLoadingView&) = delete;
    TLoadingView& operator=(const TLoadingView&) = delete;

private:
    TSchemePanel& m_panel;
    THourglass m_hourglass;
};

// No repainting of the rows' containers while many controls go at once, so
// that none of them is laid out or drawn on its way.
class TRowsHidden {
public:
    explicit TRowsHidden(TSchemePanel& panel) : m_panel(panel)
    {
        m_panel.FreqScroll->setUpdatesEnabled(false);
        m_panel.HidePanel->setUpdatesEnabled(false);
    }
    ~TRowsHidden()
    {
        m_panel.HidePanel->setUpdatesEnabled(true);
        m_panel.FreqScroll->setUpdatesEnabled(true);
    }
    TRowsHidden(const TRowsHidden&) = delete;
    TRowsHidden& operator=(const TRowsHidden&) = delete;

private:
    TSchemePanel& m_panel;
};

// Hides the rows' scroll bars while a row is added.
class TQuietScrollBars {
public:
    explicit TQuietScrollBars(TSchemePanel& panel) : m_panel(panel)
    {
        m_panel.FreqScroll->verticalScrollBar()->setEnabled(false);
        m_panel.LocationScroll->verticalScrollBar()->setEnabled(false);
    }
    ~TQuietScrollBars()
    {
        m_panel.FreqScroll->verticalScrollBar()->setEnabled(true);
        m_panel.LocationScroll->verticalScrollBar()->setEnabled(true);
    }
    TQuietScrollBars(const TQuietScrollBars&) = delete;
    TQuietScrollBars& operator=(const TQuietScrollBars&) = delete;

private:
    TSchemePanel& m_panel;
};

} // namespace

void TSchemePanel::LoadScheme()
{
    const TBookmark scheme = m_schemeList.SelectedSchemeBookmark();
    if (!scheme.IsValid()) {
        m_crossfade = false;
        return;
    }
    TLoadingView view(*this);
    UnloadScheme();
    // The scene left playing by the switch fades out; this one comes in.
    const bool crossfade = std::exchange(m_crossfade, false);
    TTable& schemeData = *m_tables.tblData;
    TTable& sounds = *m_tables.tblSounds;
    // On a closed catalogue every sound would look gone, and every row of
    // the scheme would be deleted with it.
    if (!sounds.Active())
        throw EStoreError(sounds.TableName() + ": Cannot perform this operation on a closed dataset");
    m_tables.tblSchemes->GotoBookmark(scheme);
    m_session.SetSettings(ReadSchemeSettings(*m_tables.tblSchemes));
    schemeData.SetFilter("SchemeNo = " + std::to_string(m_tables.tblSchemesRecordNo->AsInteger()));

    // The scheme's rows are read first, so that deleting one whose sound is
    // gone cannot move the walk.
    std::vector<std::pair<TBookmark, TBookmark>> rows;
    const int soundNo = schemeData.ColumnIndex("SoundNo");
    schemeData.ForEachRow([&](const TRowView& row) { rows.emplace_back(row.Bookmark(), TBookmark{row.Integer(soundNo)}); });
    TSchemeRowsLoaded loaded;
    for (const auto& [dataRow, sound] : rows) {
        schemeData.GotoBookmark(dataRow);
        if (!sound.IsValid() || !sounds.BookmarkValid(sound)) {
            schemeData.Delete(); // the sound left the catalogue: so does its use here
            continue;
        }
        sounds.GotoBookmark(sound);
        // A sample the wave loader refuses is left out, as the render leaves
        // it out, and the rest of the scheme still opens; the user hears of
        // it once.
        BuildRowOrLeaveOut(sounds, loaded, [&] { m_rows->AppendFromStore(); });
    }
    Graph->update();
    m_emptyHint->Refresh();
    if (crossfade)
        PlaySchemeExecute();
    if (loaded.LeftOut.empty())
        return;
    QStringList damaged;
    for (const TRowLeftOut& row : loaded.LeftOut)
        damaged << QString::fromStdString(LeftOutLine(row));
    m_prompts.ShowMessage(QStringLiteral("These samples of the ambitone could not be loaded and were left out:\n\n") +
                          damaged.join(QLatin1Char('\n')));
}

void TSchemePanel::ShowAddedRow(int i)
{
    const TSchemeRowEntry& entry = m_rows->Entry(i);
    // The controls of a scheme just left are taken first: a scheme opened
    // after another makes no controls for as many rows as that one had.
    std::unique_ptr<TSampleSlot> slot;
    if (!m_spareSlots.empty()) {
        slot = std::move(m_spareSlots.back());
        m_spareSlots.pop_back();
    } else {
        slot = BuildSampleSlot(RowsContainer(), m_clock);
        ConnectRow(*slot);
    }
    BindSampleSlot(*slot, *entry.Row, entry.Name);
    ShowRowTakes(*slot, entry);
    QWidget* labels = NoteBook->currentIndex() == 1 ? LocationScroll->widget() : RowsContainer();
    if (slot->NameLabel->parentWidget() != labels)
        slot->NameLabel->setParent(labels);
    auto* item = new QListWidgetItem(entry.Name);
    PropList->insertItem(i, item);
    m_slots.insert(m_slots.begin() + i, std::move(slot));
    LayoutRows(i); // the rows above stay where they are
    for (QWidget* control : {static_cast<QWidget*>(Slot(i).FreqSlider), static_cast<QWidget*>(Slot(i).NameLabel),
                             static_cast<QWidget*>(Slot(i).LevelMeter), static_cast<QWidget*>(Slot(i).EndIcon),
                             static_cast<QWidget*>(Slot(i).GainSlider)})
        control->show();
    ShowSampleSlot(Slot(i)); // the period shows only inside the loop
}

void TSchemePanel::ParkRows()
{
    // Last row first, so that the next scheme's first row takes the
    // controls already in the first row's place.
    for (auto slot = m_slots.rbegin(); slot != m_slots.rend(); ++slot) {
        UnbindSampleSlot(**slot);
        m_spareSlots.push_back(std::move(*slot));
    }
    m_slots.clear();
    if (!m_spareSlots.empty() && !m_hideSparesPosted) {
        m_hideSparesPosted = true;
        QTimer::singleShot(0, this, [this] { HideSpareSlots(); });
    }
}

void TSchemePanel::HideSpareSlots()
{
    m_hideSparesPosted = false;
    TRowsHidden hidden(*this);
    for (const std::unique_ptr<TSampleSlot>& slot : m_spareSlots)
        for (QWidget* control : {static_cast<QWidget*>(slot->FreqSlider), static_cast<QWidget*>(slot->NameLabel),
                                 static_cast<QWidget*>(slot->LevelMeter), static_cast<QWidget*>(slot->PeriodDisplay),
                                 static_cast<QWidget*>(slot->EndIcon), static_cast<QWidget*>(slot->GainSlider),
                                 static_cast<QWidget*>(slot->TimingLabel)})
            control->hide();
    // Kept for the schemes to come, within reason.
    if (m_spareSlots.size() > MaxSpareSlots)
        m_spareSlots.erase(m_spareSlots.begin(), m_spareSlots.end() - MaxSpareSlots);
}

void TSchemePanel::ConnectRow(TSampleSlot& slot)
{
    TSampleSlot* s = &slot;
    slot.NameLabel->installEventFilter(this);
    slot.FreqSlider->installEventFilter(this);
    connect(slot.FreqSlider, &QSlider::valueChanged, this, [this, s](int position) {
        if (!s->Row)
            return; // a spare slot, showing no row
        s->FreqSlider->SetHintText(QString()); // moved: it has been heard of
        Guarded(&m_prompts, [&] { m_rows->MoveSlider(s->FreqSlider->property("tag").toInt(), position); });
    });
    slot.GainSlider->installEventFilter(this);
    connect(slot.GainSlider, &QSlider::valueChanged, this, [this, s](int decibels) {
        if (s->Row)
            Guarded(&m_prompts, [&] { RowGainMoved(*s, decibels); });
    });
    // A further move at the "Often" end starts the loop again.
    connect(slot.FreqSlider, &TFreqSlider::MovedAtEnd, this, [this, s] {
        if (!s->Row || !Scheduler().PlayButtonDown())
            return;
        Guarded(&m_prompts, [&] { Scheduler().SliderMovedWhilePlaying(s->FreqSlider->property("tag").toInt()); });
    });
    // No hint over the slider while its thumb is dragged.
    connect(slot.FreqSlider, &QSlider::sliderPressed, this, [s] {
        s->FreqSlider->setProperty("draggedHint", s->FreqSlider->toolTip());
        s->FreqSlider->setToolTip(QString());
    });
    connect(slot.FreqSlider, &QSlider::sliderReleased, this,
            [s] { s->FreqSlider->setToolTip(s->FreqSlider->property("draggedHint").toString()); });
    connect(slot.NameLabel, &QWidget::customContextMenuRequested, this, [this, s](const QPoint& at) {
        if (!s->Row)
            return;
        Guarded(&m_prompts, [&] { SchemePopupPopup(); });
        if (m_schemePopup)
            m_schemePopup->popup(s->NameLabel->mapToGlobal(at));
    });
    connect(slot.FreqSlider, &QWidget::customContextMenuRequested, this, [this, s](const QPoint& at) {
        if (s->Row && m_freqPopup)
            m_freqPopup->popup(s->FreqSlider->mapToGlobal(at));
    });
    connect(slot.GainSlider, &QWidget::customContextMenuRequested, this, [this, s](const QPoint& at) {
        if (s->Row && m_freqPopup)
            m_freqPopup->popup(s->GainSlider->mapToGlobal(at));
    });
}

bool TSchemePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (RowsDragEvent(watched, event))
        return true;
    if (watched == RowsContainer() && event->type() == QEvent::Resize) {
        LayoutRows();
    } else if (watched == txtEditName) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Guarded(&m_prompts, [this] { txtEditNameExit(); });
                return true; // Enter ends the edit and goes no further
            }
            if (key->key() == Qt::Key_Escape) {
                Guarded(&m_prompts, [this] { txtEditNameCancel(); });
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            Guarded(&m_prompts, [this] { txtEditNameExit(); });
        }
    } else if (const int row = RowOfControl(watched); row < 0) {
        // Not a row's name or slider, or one of a spare slot: nothing to select.
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Slot(row).NameLabel) {
        Guarded(&m_prompts, [this] { txtEditNameDblClick(); });
        return true;
    } else if ((event->type() == QEvent::MouseButtonPress && watched == Slot(row).NameLabel) ||
               (event->type() == QEvent::FocusIn &&
                (watched == Slot(row).FreqSlider || watched == Slot(row).GainSlider))) {
        // A click on a row's name, or the focus on one of its sliders, selects
        // it; a click also gives the row the keyboard, so that F2, Delete and
        // the arrows act on it.
        if (row != m_selectedRow || watched == Slot(row).NameLabel)
            Guarded(&m_prompts, [&] { SelectRow(row); });
        if (watched == Slot(row).NameLabel)
            FocusRow(row);
    }
    return QWidget::eventFilter(watched, event);
}

int TSchemePanel::RowOfControl(const QObject* control) const
{
    bool tagged = false;
    const int row = control->property("tag").toInt(&tagged);
    if (!tagged || row < 0 || row >= RowCount())
        return -1;
    const TSampleSlot& slot = Slot(row);
    return control == slot.NameLabel || control == slot.FreqSlider || control == slot.GainSlider ? row : -1;
}

void TSchemePanel::LayoutRows(int from)
{
    const int width = FreqScroll->viewport()->width();
    const TRowMetrics rows = RowMetrics(RowsContainer()->fontMetrics());
    for (int i = std::max(from, 0); i < RowCount(); ++i)
        PlaceSampleSlot(Slot(i), i, width, rows);
    const int height = rows.Height * RowCount() + 10;
    RowsContainer()->setMinimumHeight(height);
    LocationScroll->widget()->setMinimumHeight(height);
    // Tab goes through the rows in their order, each row's slider and then
    // its level, before "Show samples' timer progress", wherever the row's
    // controls were made.
    if (!m_tabStart)
        return;
    QWidget* previous = m_tabStart;
    for (int i = 0; i < RowCount(); ++i)
        for (QWidget* control : {static_cast<QWidget*>(Slot(i).FreqSlider), static_cast<QWidget*>(Slot(i).GainSlider)}) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    QWidget::setTabOrder(previous, chkCounter);
}

void TSchemePanel::SelectRow(int s)
{
    m_selectedRow = s;
    Graph->update();
    for (int i = 0; i < RowCount(); ++i) {
        ShowNameState(Slot(i).NameLabel, i == s, Slot(i).Row->Channel().Muted());
        if (i == s && NoteBook->currentIndex() == 0 && Slot(i).FreqSlider->isVisible() &&
            !Slot(i).GainSlider->hasFocus())
            Slot(i).FreqSlider->setFocus(Qt::OtherFocusReason);
    }
}

void TSchemePanel::FocusRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    // On the Location page the graph moves the selected row; on the
    // Frequency page its slider, or its level where its own clock hides the
    // slider.
    QWidget* control = NoteBook->currentIndex() == 1 ? static_cast<QWidget*>(Graph)
                       : Slot(row).FreqSlider->isVisibleTo(this) ? static_cast<QWidget*>(Slot(row).FreqSlider)
                                                                 : static_cast<QWidget*>(Slot(row).GainSlider);
    if (!control->hasFocus() && !(control == Graph && Slot(row).GainSlider->hasFocus()))
        control->setFocus(Qt::MouseFocusReason);
}

void TSchemePanel::ShowRowName(int row, const QString& name)
{
    TSampleSlot& slot = Slot(row);
    slot.NameLabel->setProperty("caption", name);
    slot.FreqSlider->setAccessibleName(name);
    // The ordered list names the rows to the Remove question and the
    // package export.
    PropList->item(row)->setText(name);
    ShowSampleSlot(slot); // the gain slider's name
}

void TSchemePanel::UseSampleExecute(TBookmark sound)
{
    if (!sound.IsValid())
        return;
    TQuietScrollBars quiet(*this);
    m_rows->AddSample(sound);
    // It starts at "Seldom", where it never plays: it says how to hear it.
    Slot(RowCount() - 1).FreqSlider->SetHintText(NewRowHint());
}

void TSchemePanel::RemoveSampleExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    // Only an explicit Yes removes: a box closed without an answer is No.
    const QString name = Slot(m_selectedRow).NameLabel->property("caption").toString();
    if (!m_prompts.Confirm(QStringLiteral("Remove \"%1\" from this ambitone?").arg(name)))
        return;
    RemoveRow(m_selectedRow);
    m_selectedRow = -1;
}

void TSchemePanel::RemoveRow(int i)
{
    if (i < 0 || i >= RowCount())
        return;
    if (m_rowDialog)
        m_rowDialog->close();
    m_rows->RemoveRow(i);
}

void TSchemePanel::DropShownRow(int i)
{
    std::unique_ptr<TSampleSlot> slot = std::move(m_slots[static_cast<size_t>(i)]);
    m_slots.erase(m_slots.begin() + i);
    slot.reset(); // its controls and level connector
    Graph->ForgetRings(); // the later rows move up
    delete PropList->takeItem(i);
    LayoutRows(i);
    if (m_selectedRow > i)
        --m_selectedRow;
    else if (m_selectedRow == i)
        m_selectedRow = -1;
}

void TSchemePanel::ClearAllSchemeSamplesExecute()
{
    if (!m_prompts.Confirm(QStringLiteral("Clear all samples from this ambitone?")))
        return;
    FreqScroll->hide();
    HidePanel->hide();
    struct TShowAgain {
        TSchemePanel& Panel;
        ~TShowAgain()
        {
            Panel.HidePanel->show();
            Panel.FreqScroll->show();
        }
    } showAgain{*this};
    for (int n = RowCount(); n > 0; --n)
        RemoveRow(0);
    m_selectedRow = -1;
}

void TSchemePanel::WriteBack()
{
    TTable& schemes = *m_tables.tblSchemes;
    if (!schemes.Active())
        return;
    if (m_rowDialog)
        m_rowDialog->close(); // its choices reach the record before it is stored
    // Every row is written back, changed or not, and the loop length with
    // them, in one transaction: a failure leaves the scheme as it was stored.
    try {
        TStoreTransaction transaction(m_tables.Database);
        for (int i = 0; i < m_rows->Count(); ++i)
            m_rows->WriteRowBack(i, Scheduler().LoopLength());
        if (!schemes.IsEmpty()) {
            TEditScope edit(schemes, TEditScope::Edit);
            m_tables.tblSchemesLoopPeriod->SetAsInteger(Scheduler().LoopLength());
            edit.Post();
        }
        transaction.Commit();
    } catch (...) {
        // The tables show again what the file holds.
        for (TTable* table : {m_tables.tblData.get(), m_tables.tblSchemes.get()}) {
            try {
                table->Refresh();
            } catch (...) {
            }
        }
        throw;
    }
}

void TSchemePanel::UnloadScheme()
{
    if (!m_tables.tblSchemes->Active())
        return;
    txtEditName->hide();
    m_renamedRow = -1;
    WriteBack(); // an open row pop-up closes first
    // The controls wait for the next scheme's rows; the session's rows go
    // with their channels, and a loop that plays goes on, as it does when
    // the open scheme is deleted.
    m_rows->Clear(); // the controls park
    if (m_crossfade) {
        // The old scene plays on out of the scheduler, fading; the room
        // stays until the next scheme sets its own.
        m_session.LeaveRows(std::max(m_session.Settings().FadeOut, MinCrossfadeMs));
    } else {
        m_session.DropRows();
        // A scheme made next starts dry and without fades. (The settings
        // are stored when chosen, not here: the Schemes cursor may be on
        // another row by now, as after an import.)
        m_session.SetSettings({});
    }
    Graph->ForgetRings();
    PropList->clear();
    m_selectedRow = -1;
    // A catalogue that would not open again last time is tried again now:
    // until it opens, no scheme loads.
    if (m_tables.tblSounds->Active())
        m_tables.tblSounds->Close();
    m_tables.tblSounds->Open();
}

void TSchemePanel::SampleRenamed(TBookmark sound, const QString& name)
{
    m_rows->SampleRenamed(sound, name);
    LayoutRows();
}

QString TSchemePanel::SilentPlayReason() const
{
    const int loop = Scheduler().LoopLength();
    for (int i = 0; i < RowCount(); ++i) {
        const TPlaybackRow& record = Slot(i).Row->Record();
        const bool timed = !TimingCaption(record.Variation).isEmpty();
        if (timed || record.SliderPosition == 100 || (record.PeriodDisplay > 0 && record.PeriodDisplay < loop))
            return {};
    }
    const QString title = m_schemeList.SelectedSchemeTitle();
    if (RowCount() == 0)
        return QStringLiteral("\"%1\" has no samples to play: select a sample in the library, then Samples > Use "
                              "Sample.")
            .arg(title);
    return QStringLiteral("Nothing in \"%1\" would play: every sample is at Seldom. Slide one towards Often to hear "
                          "it.")
        .arg(title);
}

void TSchemePanel::PlaySchemeExecute()
{
    // A scene that cannot sound is not started: a silent clock would only
    // look like playing.
    if (!Scheduler().PlayButtonDown()) {
        if (const QString reason = SilentPlayReason(); !reason.isEmpty()) {
            if (m_playAction)
                m_playAction->setChecked(false);
            emit StatusMessage(reason);
            return;
        }
    }
    m_session.Play();
    // The click lifted the button before it came here; while the scheme
    // plays it stays down.
    if (m_playAction)
        m_playAction->setChecked(Scheduler().PlayButtonDown());
}

void TSchemePanel::StopSchemeExecute()
{
    m_session.Stop();
    // The button comes up at once; a scene with a fade out is heard going.
    if (m_playAction && m_session.FadingOut())
        m_playAction->setChecked(false);
}

void TSchemePanel::StopSchemeNow()
{
    m_session.StopNow();
}

void TSchemePanel::PlaySchemeSampleExecute()
{
    Scheduler().PlayRow(m_selectedRow);
}

void TSchemePanel::MuteSchemeSampleExecute(bool checked)
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    Slot(m_selectedRow).Row->Channel().SetMuted(checked);
    SelectRow(m_selectedRow);
}

void TSchemePanel::SoloSchemeSampleExecute()
{
    for (int i = 0; i < RowCount(); ++i)
        Slot(i).Row->Channel().SetMuted(i != m_selectedRow);
    SelectRow(m_selectedRow);
}

void TSchemePanel::UnmuteAllSchemeSampleExecute()
{
    for (int i = 0; i < RowCount(); ++i)
        Slot(i).Row->Channel().SetMuted(false);
    SelectRow(m_selectedRow);
}

void TSchemePanel::SchemePopupPopup()
{
    if (m_muteAction && m_selectedRow >= 0 && m_selectedRow < RowCount())
        m_muteAction->setChecked(Slot(m_selectedRow).Row->Channel().Muted());
}

void TSchemePanel::TabSetChange(int page)
{
    QWidget* labels = page == 1 ? LocationScroll->widget() : RowsContainer();
    for (int i = 0; i < RowCount(); ++i) {
        Slot(i).NameLabel->setParent(labels);
        Slot(i).NameLabel->show();
    }
    NoteBook->setCurrentIndex(page);
    LayoutRows();
    SelectRow(m_selectedRow);
}

void TSchemePanel::BindRowCommands(QMenu* schemePopup, QMenu* freqPopup, QAction* mute, QAction* pattern)
{
    m_schemePopup = schemePopup;
    m_freqPopup = freqPopup;
    m_muteAction = mute;
    PatternButton->setDefaultAction(pattern);
}

bool TSchemePanel::RandomizeSampleUpdate(QAction* randomize) const
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return false;
    const TPlaybackRow& record = Slot(m_selectedRow).Row->Record();
    randomize->setChecked(record.Randomize);
    return record.SliderPosition > 0 && record.SliderPosition < 100;
}

void TSchemePanel::RandomizeSampleExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    m_rows->SetRandomize(m_selectedRow, !m_rows->Record(m_selectedRow).Randomize);
}

void TSchemePanel::RepeatOnPlayExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    // One pop-up at a time: each holds on to a row.
    if (m_rowDialog)
        m_rowDialog->close();
    TabSet->setCurrentIndex(0);
    TSampleSlot& slot = Slot(m_selectedRow);
    auto* dialog = new TfrmRepeatDialog(window(), slot.Row->Record());
    dialog->move(slot.FreqSlider->mapToGlobal(QPoint(0, 0)));
    m_rowDialog = dialog;
    dialog->show();
    dialog->activateWindow();
}

void TSchemePanel::SetSoundPatternExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    // One pop-up at a time: each holds on to a row.
    if (m_rowDialog)
        m_rowDialog->close();
    TabSet->setCurrentIndex(1);
    auto* dialog = new TfrmSoundPattern(window(), Slot(m_selectedRow).Row->Record());
    dialog->move(Graph->mapToGlobal(QPoint(0, 0)));
    m_rowDialog = dialog;
    dialog->show();
    dialog->activateWindow();
}

void TSchemePanel::txtEditNameDblClick()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    QLabel* label = Slot(m_selectedRow).NameLabel;
    m_renamedRow = m_selectedRow;
    txtEditName->setGeometry(QRect(label->mapTo(this, QPoint(0, 0)), label->size()));
    txtEditName->setText(label->property("caption").toString());
    txtEditName->show();
    txtEditName->raise();
    txtEditName->selectAll();
    txtEditName->setFocus(Qt::OtherFocusReason);
}

void TSchemePanel::txtEditNameExit()
{
    if (m_renamedRow < 0 || !txtEditName->isVisible())
        return;
    const int row = std::exchange(m_renamedRow, -1);
    EndRowRename(row);
    const TBookmark sound = m_rows->Entry(row).Sound;
    const QString text = txtEditName->text();
    TTable& sounds = *m_tables.tblSounds;
    sounds.GotoBookmark(sound);
    if (text.toStdString() == m_tables.tblSoundsName->AsString())
        return;
    {
        TEditScope edit(sounds, TEditScope::Edit);
        m_tables.tblSoundsName->SetAsString(text.toStdString());
        edit.Post();
    }
    // Every row of the same sound shows the new name, as a rename in the
    // library does.
    m_rows->SampleRenamed(sound, text);
    LayoutRows();
    emit SampleRenamedHere(sound, text);
}

void TSchemePanel::txtEditNameCancel()
{
    if (m_renamedRow < 0 || !txtEditName->isVisible())
        return;
    // Nothing is stored; the label still shows the name it had.
    EndRowRename(std::exchange(m_renamedRow, -1));
}

void TSchemePanel::EndRowRename(int row)
{
    const bool hadFocus = txtEditName->hasFocus();
    // The row takes the keyboard before the field goes, so that the focus
    // does not fall to the next pane on its way.
    if (hadFocus && row >= 0 && row < RowCount())
        FocusRow(row);
    txtEditName->hide();
}
