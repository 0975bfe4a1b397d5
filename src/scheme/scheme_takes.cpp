// A row's takes as the rows show them and the user changes them: the count
// beside the name, the endless mark, the "Takes" pop-up, and samples
// dropped from the library on the rows.
#include "scheme/scheme_panel.h"

#include "playback/scheme_session.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_list_panel.h"
#include "scheme/scheme_rows_model.h"
#include "scheme/takes_dialog.h"
#include "ui/error_guard.h"
#include "ui/sample_drag.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>

void TSchemePanel::ShowRowTakes(TSampleSlot& slot, const TSchemeRowEntry& entry)
{
    slot.Takes = static_cast<int>(entry.Takes.size());
    slot.Endless = entry.Row->Record().TakeSettings.Endless;
    slot.NameLabel->setAccessibleDescription(slot.Takes > 1 ? QStringLiteral("%1 takes").arg(slot.Takes) : QString());
}

void TSchemePanel::ShowChangedTakes(int i)
{
    if (i < 0 || i >= RowCount())
        return;
    // The session's row was built again: the controls show the new one.
    const TSchemeRowEntry& entry = m_rows->Entry(i);
    TSampleSlot& slot = Slot(i);
    BindSampleSlot(slot, *entry.Row, entry.Name);
    ShowRowTakes(slot, entry);
    ShowSampleSlot(slot);
    PropList->item(i)->setText(entry.Name);
    LayoutRows(i);
    ShowNameState(slot.NameLabel, i == m_selectedRow, entry.Row->Channel().Muted());
}

void TSchemePanel::TakesExecute()
{
    if (m_selectedRow < 0 || m_selectedRow >= RowCount())
        return;
    // One pop-up at a time: each holds on to a row.
    if (m_rowDialog)
        m_rowDialog->close();
    TSampleSlot& slot = Slot(m_selectedRow);
    auto* dialog = new TfrmTakes(window(), *m_rows, m_selectedRow, m_prompts, m_selectedSamples, m_preview);
    dialog->move((NoteBook->currentIndex() == 0 ? static_cast<QWidget*>(slot.GainSlider) : slot.NameLabel)
                     ->mapToGlobal(QPoint(0, 0)));
    m_rowDialog = dialog;
    dialog->show();
    dialog->activateWindow();
    dialog->TakeList->setFocus(Qt::OtherFocusReason);
}

void TSchemePanel::SamplesDropped(const std::vector<TBookmark>& sounds, int row)
{
    if (row < 0 || row >= RowCount()) {
        for (const TBookmark& sound : sounds)
            UseSampleExecute(sound);
        return;
    }
    // The row is built again on its takes: a pop-up that holds its record
    // goes first (the Takes pop-up holds the row's place and stays).
    if (m_rowDialog && !qobject_cast<TfrmTakes*>(m_rowDialog.data()))
        m_rowDialog->close();
    std::vector<TRowTake> takes = m_rows->Entry(row).Takes;
    const size_t before = takes.size();
    for (const TBookmark& sound : sounds)
        if (sound.IsValid() && takes.size() < MaxTakes)
            takes.push_back({static_cast<int32_t>(sound.RecordNo), 1});
    if (takes.size() - before < sounds.size())
        emit StatusMessage(QStringLiteral("\"%1\" holds at most %2 takes: not every sample was added.")
                               .arg(m_rows->Entry(row).Name)
                               .arg(MaxTakes));
    if (takes.size() > before)
        m_rows->SetTakes(row, takes);
}

bool TSchemePanel::RowsDragEvent(QObject* watched, QEvent* event)
{
    if (watched != RowsContainer() && watched != LocationScroll->widget())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const std::vector<int64_t> samples = DraggedSamples(drop->mimeData());
    if (samples.empty() || m_schemeList.OpenSchemeIndex() < 0)
        return false;
    drop->acceptProposedAction();
    if (type != QEvent::Drop)
        return true;
    // On a row's name the samples become its takes; anywhere else new rows.
    const QPoint at = drop->position().toPoint();
    int row = -1;
    for (int i = 0; i < RowCount(); ++i)
        if (Slot(i).NameLabel->parentWidget() == watched && Slot(i).NameLabel->geometry().contains(at))
            row = i;
    std::vector<TBookmark> sounds;
    for (const int64_t recordNo : samples)
        sounds.push_back(TBookmark{recordNo});
    Guarded(&m_prompts, [&] { SamplesDropped(sounds, row); });
    return true;
}
