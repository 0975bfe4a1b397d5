#pragma once
// The "Takes" pop-up of a scheme row: the samples a firing picks from, in
// order with their weights, and how it picks them. Add takes the library's
// selected samples (or those dropped on the pop-up), Up and Down reorder
// them (the first is the row's own sample), Play hears one. Every change
// goes through the rows model at once, so that a playing row follows it;
// the pop-up shows the row again whenever the model says its takes changed.

#include "scheme/row_dialogs.h"
#include "store/table.h"

#include <functional>
#include <vector>

class IPrompts;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TSchemeRowsModel;

class TfrmTakes : public TRowPopup {
    Q_OBJECT

public:
    // `selected` gives the library's selected samples; `play` plays a
    // sample on the window's preview.
    TfrmTakes(QWidget* owner, TSchemeRowsModel& rows, int row, IPrompts& prompts,
              std::function<std::vector<TBookmark>()> selected, std::function<void(TBookmark)> play);

    QTreeWidget* TakeList = nullptr;  // a line a take: its sample and weight
    QDoubleSpinBox* Weight = nullptr; // the selected take's
    QPushButton *AddButton = nullptr, *RemoveButton = nullptr, *UpButton = nullptr, *DownButton = nullptr,
                *PlayButton = nullptr;
    QComboBox* OrderBox = nullptr; // ids: TTakeOrder
    QSpinBox* AvoidRepeats = nullptr;
    QLabel* Note = nullptr; // why an Add took less than asked

    // Adds the samples as the row's last takes, as far as the row has room.
    void AddSamples(const std::vector<TBookmark>& sounds);

protected:
    void dragEnterEvent(class QDragEnterEvent* event) override;
    void dropEvent(class QDropEvent* event) override;

private:
    // The list and the controls as the model holds the row, the take at
    // `current` selected.
    void ShowRow(int current);
    void MoveTake(int step);
    void RemoveTake();
    void WeightChanged(double weight);
    void SettingsChanged();
    int CurrentTake() const;

    TSchemeRowsModel& m_rows;
    int m_row;
    IPrompts& m_prompts;
    std::function<std::vector<TBookmark>()> m_selected;
    std::function<void(TBookmark)> m_play;
    bool m_showing = false;
};
