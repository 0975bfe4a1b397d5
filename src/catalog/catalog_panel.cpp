/*
 * Builds the catalogue panel's widgets and answers the window's questions about the tree's
 * selection. Each hook of the sound tree and the timer's tick is routed to a panel method inside
 * Guarded with the panel's prompts, so a failing handler is caught and reported. The sounds
 * table's open, post and delete events refresh the sample count label. The destructor drops those
 * hooks and events first, because the lambdas capture this and would outlive the panel.
 */
#include "catalog/catalog_panel.h"

#include "catalog/catalog_node.h"
#include "catalog/sound_tree.h"
#include "store/library_tables.h"
#include "ui/empty_hint.h"
#include "ui/error_guard.h"
#include "ui/hints.h"
#include "ui/panel_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

TCatalogPanel::TCatalogPanel(TLibraryTables& tables, IPrompts& prompts, TSoundServices& sound, QWidget* parent)
    : QWidget(parent), m_tables(tables), m_prompts(prompts), m_sound(sound)
{
    setObjectName("LibraryPane");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = Column(this);
    layout->addWidget(PaneHeader(QStringLiteral("Sound Sample Library"), this));
    SoundTree = new TSoundTree(this);
    SoundTree->setObjectName("SoundTree");
    SoundTree->setHeaderHidden(true);
    SoundTree->setProperty("helpContext", 100);
    SoundTree->setContextMenuPolicy(Qt::CustomContextMenu);
    SetHint(SoundTree, QStringLiteral("|Choose the sound from the library that you want in your ambitone."));
    SoundTree->setAccessibleName(QStringLiteral("Sound Sample Library"));
    BuildSearchBox();
    auto* search = new QHBoxLayout;
    search->setContentsMargins(4, 3, 4, 3);
    search->addWidget(SearchBox);
    layout->addLayout(search);
    layout->addWidget(SoundTree, 1);
    // The hint asks the sounds table, not the tree: it shows only while the table is open and
    // holds no rows, so a tree holding just the "Unfiled" node still counts as an empty library.
    m_emptyHint = new TEmptyHint(SoundTree->viewport(), QStringLiteral("Import sounds (Ctrl+I) or drop files here"),
                                 [this] { return m_tables.tblSounds->Active() && m_tables.tblSounds->IsEmpty(); },
                                 SoundTree->model());

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    chkPlaySample = new QCheckBox(QStringLiteral("Autoplay samples"), this);
    chkPlaySample->setObjectName("chkPlaySample");
    SetHint(chkPlaySample,
            QStringLiteral("|Automatically play selections from the sample library when they receive focus."));
    lblRecordCount = new QLabel(this);
    lblRecordCount->setObjectName("lblRecordCount");
    lblRecordCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(chkPlaySample);
    bottom->addStretch(1);
    bottom->addWidget(lblRecordCount);
    layout->addLayout(bottom);

    ScrollTimer = new QTimer(this);
    ScrollTimer->setObjectName("ScrollTimer");
    // Once started, the timer fires every 10 ms; ConnectSoundTree routes each tick to
    // ScrollTimerTimer.
    ScrollTimer->setInterval(10);
    // Must run after every widget above exists, since it connects ScrollTimer and writes
    // lblRecordCount.
    ConnectSoundTree();
}

TCatalogPanel::~TCatalogPanel()
{
    // Nothing a dying tree reports may reach the tables.
    DisconnectSoundTree();
}

int TCatalogPanel::SoundTreeGetImageIndex(const QTreeWidgetItem* node)
{
    return CatalogImageIndex(node);
}

int TCatalogPanel::SelectedImageIndex() const
{
    QTreeWidgetItem* node = SoundTree->SelectedNode();
    // With nothing selected this gives 0, which matches none of the image indices, so every
    // enabling rule below answers false.
    return node ? CatalogImageIndex(node) : 0;
}

bool TCatalogPanel::SampleSelected() const
{
    return SelectedImageIndex() == 2;
}

bool TCatalogPanel::CategorySelected() const
{
    const int image = SelectedImageIndex();
    // A category counts whether it is shown collapsed (3) or expanded (4); "Unfiled" (5) does not
    // count.
    return image == 3 || image == 4;
}

bool TCatalogPanel::SubCategoryAllowed() const
{
    // Under a category, or beside a sample filed in one; never under
    // "Unfiled".
    QTreeWidgetItem* node = SoundTree->SelectedNode();
    // Covers no selection and the "Unfiled" node, which is built without node data.
    if (!CatalogNodeData(node))
        return false;
    return IsCategoryNode(node) || IsCategoryNode(node->parent());
}

TBookmark TCatalogPanel::SelectedSampleBookmark() const
{
    const TCatalogNodeData* nodeData = CatalogNodeData(SoundTree->SelectedNode());
    return nodeData && !nodeData->IsCategory ? nodeData->Bookmark : TBookmark{};
}

std::vector<TBookmark> TCatalogPanel::SelectedSampleBookmarks() const
{
    std::vector<TBookmark> samples;
    for (const QTreeWidgetItem* node : SoundTree->selectedItems()) {
        bool hidden = false;
        // A node counts as hidden when it or any ancestor is hidden; a search that hides a
        // category thus also drops a selected sample inside it.
        for (const QTreeWidgetItem* up = node; up; up = up->parent())
            hidden = hidden || up->isHidden();
        const TCatalogNodeData* nodeData = CatalogNodeData(node);
        if (!hidden && nodeData && !nodeData->IsCategory)
            samples.push_back(nodeData->Bookmark);
    }
    return samples;
}

void TCatalogPanel::ShowSampleName(TBookmark sound, const QString& name)
{
    // Walks every node in tree order and renames only the first matching sample; an unknown
    // bookmark changes nothing.
    for (QTreeWidgetItemIterator it(SoundTree); *it; ++it) {
        const TCatalogNodeData* nodeData = CatalogNodeData(*it);
        if (nodeData && !nodeData->IsCategory && nodeData->Bookmark == sound) {
            (*it)->setText(0, name);
            return;
        }
    }
}

void TCatalogPanel::UseSettings(QSettings& settings)
{
    m_settings = &settings;
    // A key not yet stored keeps the current value as the default.
    m_evenLoudness = settings.value(QString::fromLatin1(EvenLoudnessKey), m_evenLoudness).toBool();
}

void TCatalogPanel::SetEvenLoudness(bool on)
{
    m_evenLoudness = on;
    if (m_settings)
        m_settings->setValue(QString::fromLatin1(EvenLoudnessKey), on);
}

void TCatalogPanel::FinishEdit()
{
    SoundTree->FinishEdit();
}

void TCatalogPanel::ConnectSoundTree()
{
    // Every hook runs behind the guard; one that answers says no when it
    // fails.
    SoundTree->OnEditing = [this](QTreeWidgetItem* node) {
        bool editable = false;
        // If the handler fails, editable stays false, so the label edit is refused.
        Guarded(&m_prompts, [&] { editable = SoundTreeEditing(node); });
        return editable;
    };
    SoundTree->OnEdited = [this](QTreeWidgetItem* node, const QString& text) {
        Guarded(&m_prompts, [&] { SoundTreeEdited(node, text); });
    };
    SoundTree->OnStartDrag = [this] { Guarded(&m_prompts, [this] { SoundTreeStartDrag(); }); };
    SoundTree->OnDragOver = [this](QTreeWidgetItem* target, int y) {
        bool accepted = false;
        // A failing handler leaves accepted false, so the drop is refused.
        Guarded(&m_prompts, [&] { accepted = SoundTreeDragOver(target, y); });
        return accepted;
    };
    SoundTree->OnDragDrop = [this](QTreeWidgetItem* target) {
        Guarded(&m_prompts, [&] { SoundTreeDragDrop(target); });
    };
    SoundTree->OnEndDrag = [this] { Guarded(&m_prompts, [this] { SoundTreeEndDrag(); }); };
    SoundTree->OnFilesDropped = [this](const QStringList& paths) {
        Guarded(&m_prompts, [&] { FMDropFMDragDrop(paths); });
    };
    SoundTree->OnToolTip = [this](const QTreeWidgetItem* node) {
        QString tip;
        // A failing handler leaves the tip empty, so no tooltip is shown.
        Guarded(&m_prompts, [&] { tip = SampleToolTip(node); });
        return tip;
    };
    connect(SoundTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        Guarded(&m_prompts, [&] { SoundTreeChange(current); });
    });
    connect(ScrollTimer, &QTimer::timeout, this, [this] { Guarded(&m_prompts, [this] { ScrollTimerTimer(); }); });
    // A placeholder until the first open, post or delete event writes the real count.
    lblRecordCount->setText(QStringLiteral("Record Count"));
    // The same refresh serves all three events, so the label follows every change to the table's
    // row count.
    auto count = [this](TTable& table) { tblSoundsAfterOpen(table); };
    m_tables.tblSounds->AfterOpen = count;
    m_tables.tblSounds->AfterPost = count;
    m_tables.tblSounds->AfterDelete = count;
}

void TCatalogPanel::DisconnectSoundTree()
{
    if (!SoundTree)
        return;
    SoundTree->ClearHooks();
    SoundTree->disconnect(this);
    // All three events are cleared, because each one captures this panel.
    m_tables.tblSounds->AfterOpen = m_tables.tblSounds->AfterPost = m_tables.tblSounds->AfterDelete = nullptr;
}

