/*
 * Builds the "Takes" pop-up for one row of the rows model and keeps its controls in step with that
 * row. Each action (Add, Remove, Up, Down, weight, order, avoid repeats, a drop) copies the row's
 * takes or take settings out of the model and changes the copy. It writes the copy back with
 * SetTakes or SetTakeSettings, then calls ShowRow to refill every control from the model. ShowRow
 * sets m_showing while it writes to the controls, so the handlers those writes fire return without
 * writing back. The model's TakesChanged signal also reruns ShowRow, for changes made while the
 * pop-up is open.
 */
#include "scheme/takes_dialog.h"

#include "playback/row_takes.h"
#include "scheme/scheme_rows_model.h"
#include "ui/accessible.h"
#include "ui/error_guard.h"
#include "ui/hints.h"
#include "ui/sample_drag.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

TfrmTakes::TfrmTakes(QWidget* owner, TSchemeRowsModel& rows, int row, IPrompts& prompts,
                     std::function<std::vector<TBookmark>()> selected, std::function<void(TBookmark)> play)
    : TRowPopup(owner, QStringLiteral("Takes"), 172, QSize(300, 320)), m_rows(rows), m_row(row), m_prompts(prompts),
      m_selected(std::move(selected)), m_play(std::move(play))
{
    setObjectName("frmTakes");
    // Samples are dragged here from the library, which takes the activation.
    KeepOpenWhenLeft();
    // Without this, dragEnterEvent and dropEvent are never called.
    setAcceptDrops(true);
    QVBoxLayout* layout = Content();

    auto* caption = new QLabel(QStringLiteral("&Takes of \"%1\":").arg(m_rows.Entry(row).Name), this);
    caption->setObjectName("TakesCaption");
    layout->addWidget(caption);
    TakeList = new QTreeWidget(this);
    TakeList->setObjectName("TakeList");
    TakeList->setAccessibleName(QStringLiteral("Takes"));
    TakeList->setRootIsDecorated(false);
    TakeList->setColumnCount(2);
    TakeList->setHeaderLabels({QStringLiteral("Sample"), QStringLiteral("Weight")});
    TakeList->header()->setStretchLastSection(false);
    TakeList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    TakeList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    TakeList->setMinimumHeight(110);
    SetHint(TakeList, QStringLiteral("Takes|The samples the row picks from at each firing; the first is the row's "
                                     "own. Drop samples from the library here to add them."));
    caption->setBuddy(TakeList);
    layout->addWidget(TakeList, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(3);
    // Places a button in a grid three wide: slot `at` goes to row at / 3, column at % 3, so Add,
    // Remove and Play fill the first row and Up (3) and Down (4) start the second.
    auto button = [&](QPushButton*& into, const char* name, const QString& text, const QString& hint, int at) {
        into = new QPushButton(text, this);
        into->setObjectName(name);
        into->setAutoDefault(false);
        SetHint(into, hint);
        buttons->addWidget(into, at / 3, at % 3);
    };
    button(AddButton, "AddTake", QStringLiteral("&Add"),
           QStringLiteral("Add|Add the samples selected in the library as takes."), 0);
    button(RemoveButton, "RemoveTake", QStringLiteral("&Remove"), QStringLiteral("Remove|Remove the selected take."),
           1);
    button(PlayButton, "PlayTake", QStringLiteral("&Play"), QStringLiteral("Play|Hear the selected take."), 2);
    button(UpButton, "TakeUp", QStringLiteral("&Up"),
           QStringLiteral("Up|Move the selected take up; the first take is the row's own sample."), 3);
    button(DownButton, "TakeDown", QStringLiteral("&Down"), QStringLiteral("Down|Move the selected take down."), 4);
    layout->addLayout(buttons);

    auto* form = new QFormLayout;
    form->setContentsMargins(2, 0, 2, 0);
    form->setVerticalSpacing(2);
    Weight = new QDoubleSpinBox(this);
    Weight->setObjectName("TakeWeight");
    Weight->setAccessibleName(QStringLiteral("Weight"));
    // WeightChanged passes the value through KeptWeight as well, so the list and the model show
    // the kept value.
    Weight->setRange(MinTakeWeight, MaxTakeWeight);
    Weight->setDecimals(2);
    Weight->setSingleStep(0.5);
    // Applied when the field is left or Enter is pressed, not half typed.
    Weight->setKeyboardTracking(false);
    SetHint(Weight, QStringLiteral("Weight|How often a random pick takes the selected take, against the others."));
    auto* weightLabel = new QLabel(QStringLiteral("&Weight:"), this);
    weightLabel->setBuddy(Weight);
    form->addRow(weightLabel, Weight);
    OrderBox = new QComboBox(this);
    OrderBox->setObjectName("TakeOrder");
    OrderBox->setAccessibleName(QStringLiteral("Order"));
    // Each item carries its TTakeOrder as data. ShowRow finds the item by it with findData and
    // SettingsChanged reads it back, so the captions' order need not follow the enum.
    OrderBox->addItem(QStringLiteral("Random"), int(TTakeOrder::Random));
    OrderBox->addItem(QStringLiteral("Shuffle"), int(TTakeOrder::Shuffle));
    OrderBox->addItem(QStringLiteral("In order"), int(TTakeOrder::InOrder));
    SetHint(OrderBox, QStringLiteral("Order|Random: by weight; Shuffle: each take once a round; In order: one "
                                     "after the other."));
    auto* orderLabel = new QLabel(QStringLiteral("&Order:"), this);
    orderLabel->setBuddy(OrderBox);
    form->addRow(orderLabel, OrderBox);
    AvoidRepeats = new QSpinBox(this);
    AvoidRepeats->setObjectName("AvoidRepeats");
    AvoidRepeats->setAccessibleName(QStringLiteral("Avoid repeats"));
    AvoidRepeats->setRange(0, MaxAvoidRepeats);
    AvoidRepeats->setKeyboardTracking(false);
    SetHint(AvoidRepeats,
            QStringLiteral("Avoid repeats|A random pick never takes one of this many takes picked last."));
    auto* avoidLabel = new QLabel(QStringLiteral("A&void repeats:"), this);
    avoidLabel->setBuddy(AvoidRepeats);
    form->addRow(avoidLabel, AvoidRepeats);
    layout->addLayout(form);

    // Hidden until AddSamples has a reason to show it.
    Note = new QLabel(this);
    Note->setObjectName("TakesNote");
    Note->setWordWrap(true);
    Note->hide();
    layout->addWidget(Note);

    // ShowRow itself moves the current item, so the guard keeps it from running again; a selection
    // by the user reloads the weight field and the Up and Down states for the new take.
    connect(TakeList, &QTreeWidget::currentItemChanged, this, [this] {
        if (!m_showing)
            ShowRow(CurrentTake());
    });
    // With no selection callback, Add passes an empty list, which AddSamples answers with a hint
    // in Note.
    connect(AddButton, &QPushButton::clicked, this, [this] {
        Guarded(&m_prompts, [this] { AddSamples(m_selected ? m_selected() : std::vector<TBookmark>{}); });
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { Guarded(&m_prompts, [this] { RemoveTake(); }); });
    connect(UpButton, &QPushButton::clicked, this, [this] { Guarded(&m_prompts, [this] { MoveTake(-1); }); });
    connect(DownButton, &QPushButton::clicked, this, [this] { Guarded(&m_prompts, [this] { MoveTake(1); }); });
    // Nothing plays while no take is current; the item's index is also the take's place in the
    // row's Takes, as ShowRow fills the list in that order.
    connect(PlayButton, &QPushButton::clicked, this, [this] {
        const int take = CurrentTake();
        if (m_play && take >= 0)
            Guarded(&m_prompts, [&] { m_play(TBookmark{m_rows.Entry(m_row).Takes[size_t(take)].SoundNo}); });
    });
    // With keyboard tracking off, this fires once per finished edit, but it also fires when
    // ShowRow sets the value, hence the guard.
    connect(Weight, &QDoubleSpinBox::valueChanged, this, [this](double weight) {
        if (!m_showing)
            Guarded(&m_prompts, [&] { WeightChanged(weight); });
    });
    // Order and Avoid repeats share one handler, since SettingsChanged reads both controls each
    // time.
    auto settings = [this] {
        if (!m_showing)
            Guarded(&m_prompts, [this] { SettingsChanged(); });
    };
    connect(OrderBox, &QComboBox::currentIndexChanged, this, settings);
    connect(AvoidRepeats, &QSpinBox::valueChanged, this, settings);
    // A drop on the row's name adds takes while the pop-up is open.
    connect(&m_rows, &TSchemeRowsModel::TakesChanged, this, [this](int changed) {
        // Closed, it may wait a moment to go while its row goes first.
        if (changed == m_row && !m_showing && isVisible() && m_rows.Has(m_row))
            Guarded(&m_prompts, [this] { ShowRow(CurrentTake()); });
    });

    // Starts on the first take, the row's own sample, before sizing the pop-up to its content.
    ShowRow(0);
    FitContent();
    NameControls(this);
}

// -1 while nothing is current; otherwise the item's position, which is the take's index in the
// row's Takes.
int TfrmTakes::CurrentTake() const
{
    return TakeList->currentItem() ? TakeList->indexOfTopLevelItem(TakeList->currentItem()) : -1;
}

void TfrmTakes::ShowRow(int current)
{
    const TSchemeRowEntry& entry = m_rows.Entry(m_row);
    // A row with no takes leaves the controls as they were, so nothing below indexes an empty
    // vector.
    if (entry.Takes.empty())
        return;
    m_showing = true;
    const QLocale locale;
    // Items are rebuilt only when the count differs; a reorder or a new weight keeps them and only
    // rewrites their text.
    if (TakeList->topLevelItemCount() != int(entry.Takes.size())) {
        TakeList->clear();
        for (size_t i = 0; i < entry.Takes.size(); ++i)
            TakeList->addTopLevelItem(new QTreeWidgetItem(TakeList));
    }
    for (size_t i = 0; i < entry.Takes.size(); ++i) {
        QTreeWidgetItem* item = TakeList->topLevelItem(int(i));
        item->setText(0, m_rows.SampleName(entry.Takes[i].SoundNo));
        // Two decimals in the user's locale: a weight of 1.5 shows as "1.50", or as "1,50" where
        // the comma is the decimal sign.
        item->setText(1, locale.toString(entry.Takes[i].Weight, 'f', 2));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // An index out of range is pulled in: -1 from an empty selection becomes 0, and 2 after the
    // last of three takes was removed becomes 1.
    current = std::clamp(current, 0, int(entry.Takes.size()) - 1);
    TakeList->setCurrentItem(TakeList->topLevelItem(current));
    Weight->setValue(entry.Takes[size_t(current)].Weight);
    const int order = OrderBox->findData(int(m_rows.TakeSettings(m_row).Order));
    // If the model's order matches no item, findData gives -1 and the first item, Random, is
    // shown.
    OrderBox->setCurrentIndex(std::max(order, 0));
    AvoidRepeats->setValue(m_rows.TakeSettings(m_row).AvoidRepeats);
    // Avoid repeats applies only to Random, so it is greyed out for Shuffle and In order.
    AvoidRepeats->setEnabled(m_rows.TakeSettings(m_row).Order == TTakeOrder::Random);
    const bool several = entry.Takes.size() > 1;
    // A row keeps at least one take, which RemoveTake also checks.
    RemoveButton->setEnabled(several);
    // Up is off on the first take and Down on the last, matching the bounds that MoveTake checks.
    UpButton->setEnabled(current > 0);
    DownButton->setEnabled(current + 1 < int(entry.Takes.size()));
    m_showing = false;
}

void TfrmTakes::AddSamples(const std::vector<TBookmark>& sounds)
{
    // Works on a copy, so the model gets one SetTakes for the whole batch or none.
    std::vector<TRowTake> takes = m_rows.Entry(m_row).Takes;
    const size_t before = takes.size();
    bool full = false;
    for (const TBookmark& sound : sounds) {
        // Invalid bookmarks are passed over silently; if every one is invalid, nothing is added
        // and the note is hidden.
        if (!sound.IsValid())
            continue;
        // Stops at MaxTakes: with room for two more and three samples given, the first two are
        // added and the third sets `full`.
        if (takes.size() >= MaxTakes) {
            full = true;
            break;
        }
        // A new take starts at weight 1.
        takes.push_back({static_cast<int32_t>(sound.RecordNo), 1});
    }
    if (full)
        Note->setText(QStringLiteral("A row holds at most %1 takes: remove one before adding another.").arg(MaxTakes));
    else if (sounds.empty())
        Note->setText(QStringLiteral("Select samples in the library, then Add; or drop them here."));
    // Shown only for a full row or an empty selection; any other Add also hides a note left by an
    // earlier one.
    Note->setVisible(full || sounds.empty());
    // Nothing added means no write and no refresh.
    if (takes.size() == before)
        return;
    m_rows.SetTakes(m_row, takes);
    // Selects the last take added.
    ShowRow(int(takes.size()) - 1);
}

void TfrmTakes::RemoveTake()
{
    std::vector<TRowTake> takes = m_rows.Entry(m_row).Takes;
    const int take = CurrentTake();
    // With no current take, or only the row's own sample left, nothing is removed.
    if (take < 0 || takes.size() < 2)
        return;
    takes.erase(takes.begin() + take);
    m_rows.SetTakes(m_row, takes);
    Note->hide();
    // Selects the take that moved into the removed one's place; removing the last take selects the
    // new last, through ShowRow's clamp.
    ShowRow(take);
}

void TfrmTakes::MoveTake(int step)
{
    std::vector<TRowTake> takes = m_rows.Entry(m_row).Takes;
    const int take = CurrentTake(), to = take + step;
    // Step is -1 for Up and 1 for Down; Up on take 0 gives -1 and Down on the last gives the
    // count, and both return here.
    if (take < 0 || to < 0 || to >= int(takes.size()))
        return;
    std::swap(takes[size_t(take)], takes[size_t(to)]);
    m_rows.SetTakes(m_row, takes);
    // The selection follows the moved take.
    ShowRow(to);
}

void TfrmTakes::WeightChanged(double weight)
{
    std::vector<TRowTake> takes = m_rows.Entry(m_row).Takes;
    const int take = CurrentTake();
    // Comparing against the kept value means an entry that KeptWeight maps to the stored weight
    // causes no write.
    if (take < 0 || takes[size_t(take)].Weight == KeptWeight(weight))
        return;
    takes[size_t(take)].Weight = KeptWeight(weight);
    m_rows.SetTakes(m_row, takes);
    // ShowRow rewrites the take's line and puts the kept value back in the field.
    ShowRow(take);
}

void TfrmTakes::SettingsChanged()
{
    TRowTakeSettings settings = m_rows.TakeSettings(m_row);
    // Both controls are read, whichever one changed.
    settings.Order = static_cast<TTakeOrder>(OrderBox->currentData().toInt());
    settings.AvoidRepeats = AvoidRepeats->value();
    // Picking the order already stored writes nothing.
    if (settings == m_rows.TakeSettings(m_row))
        return;
    m_rows.SetTakeSettings(m_row, settings);
    // The refresh also updates whether Avoid repeats is enabled after the order changes.
    ShowRow(CurrentTake());
}

void TfrmTakes::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag is refused unless its data holds at least one sample, so other drags are not
    // offered a drop.
    if (!DraggedSamples(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TfrmTakes::dropEvent(QDropEvent* event)
{
    std::vector<TBookmark> sounds;
    // Each dragged record number becomes a bookmark for AddSamples.
    for (const int64_t recordNo : DraggedSamples(event->mimeData()))
        sounds.push_back(TBookmark{recordNo});
    if (sounds.empty())
        return;
    event->acceptProposedAction();
    // A drop goes through the same cap and notes as Add.
    Guarded(&m_prompts, [&] { AddSamples(sounds); });
}
