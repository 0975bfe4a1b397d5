// Finding samples in a large library: the search box above the tree hides
// every sample whose name does not hold the text, and every category with
// nothing left to show; a sample's tooltip tells its length and format.
#include "catalog/catalog_panel.h"

#include "catalog/catalog_node.h"
#include "catalog/sound_tree.h"
#include "exchange/sound_import.h"
#include "ui/hints.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cmath>

namespace {

// Escape empties the box (which shows the whole tree again); Return and
// Down go on to the tree, to the samples found.
class TSearchKeys : public QObject {
public:
    TSearchKeys(QLineEdit* box, QWidget* tree) : QObject(box), m_box(box), m_tree(tree) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_box || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape && !m_box->text().isEmpty()) {
            m_box->clear();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            m_tree->setFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    }

private:
    QLineEdit* m_box;
    QWidget* m_tree;
};

// Hides what does not match below a category (or "Unfiled") and opens what
// does; true when anything below it is shown.
bool ShowMatches(QTreeWidgetItem* folder, const QString& text)
{
    bool any = false;
    for (int i = 0; i < folder->childCount(); ++i) {
        QTreeWidgetItem* child = folder->child(i);
        const TCatalogNodeData* data = CatalogNodeData(child);
        const bool shown =
            data && !data->IsCategory ? child->text(0).contains(text, Qt::CaseInsensitive) : ShowMatches(child, text);
        child->setHidden(!shown);
        any = any || shown;
    }
    if (any)
        folder->setExpanded(true);
    return any;
}

QString Length(double seconds)
{
    if (seconds < 59.95)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    const long long whole = std::llround(seconds);
    auto twoDigits = [](long long n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (whole < 3600)
        return QStringLiteral("%1:%2").arg(whole / 60).arg(twoDigits(whole % 60));
    return QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(twoDigits(whole / 60 % 60)).arg(twoDigits(whole % 60));
}

QString Channels(int channels)
{
    if (channels == 1)
        return QStringLiteral("mono");
    if (channels == 2)
        return QStringLiteral("stereo");
    return QStringLiteral("%1 channels").arg(channels);
}

} // namespace

void TCatalogPanel::BuildSearchBox()
{
    SearchBox = new QLineEdit(this);
    SearchBox->setObjectName("SearchBox");
    SearchBox->setPlaceholderText(QStringLiteral("Search samples"));
    SearchBox->setAccessibleName(QStringLiteral("Search samples"));
    SearchBox->setClearButtonEnabled(true);
    SetHint(SearchBox, QStringLiteral("Search samples (Ctrl+F)|Show only the samples whose names hold this text; "
                                      "Escape shows them all again."));
    SearchBox->installEventFilter(new TSearchKeys(SearchBox, SoundTree));
    connect(SearchBox, &QLineEdit::textChanged, this, [this](const QString& text) { SearchSamples(text); });

    auto* find = new QAction(QStringLiteral("Search Samples"), this);
    find->setObjectName("SearchSamples");
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        SearchBox->setFocus(Qt::ShortcutFocusReason);
        SearchBox->selectAll();
    });
    addAction(find);
}

void TCatalogPanel::SearchSamples(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted == m_searchText)
        return;
    if (m_searchText.isEmpty()) {
        m_openBeforeSearch.clear();
        for (QTreeWidgetItemIterator it(SoundTree); *it; ++it)
            if ((*it)->isExpanded())
                m_openBeforeSearch.push_back(*it);
    }
    m_searchText = wanted;
    // One layout at the end rather than one per node.
    SoundTree->setUpdatesEnabled(false);
    if (wanted.isEmpty()) {
        // The stored pointers are only compared: a node deleted meanwhile
        // is simply not found.
        std::sort(m_openBeforeSearch.begin(), m_openBeforeSearch.end());
        for (QTreeWidgetItemIterator it(SoundTree); *it; ++it) {
            (*it)->setHidden(false);
            (*it)->setExpanded(std::binary_search(m_openBeforeSearch.begin(), m_openBeforeSearch.end(), *it));
        }
        m_openBeforeSearch.clear();
    } else {
        ReapplySearch();
    }
    SoundTree->setUpdatesEnabled(true);
}

void TCatalogPanel::ReapplySearch()
{
    if (m_searchText.isEmpty())
        return;
    for (int i = 0; i < SoundTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = SoundTree->topLevelItem(i);
        top->setHidden(!ShowMatches(top, m_searchText));
    }
}

QString TCatalogPanel::SampleToolTip(const QTreeWidgetItem* node) const
{
    const TCatalogNodeData* nodeData = CatalogNodeData(node);
    if (!nodeData || nodeData->IsCategory)
        return {};
    const std::optional<TStoredSoundShape> shape = StoredSoundShape(m_tables, nodeData->RecordNo);
    if (!shape)
        return {};
    return QStringLiteral("%1, %2 Hz, %3, %4-bit")
        .arg(Length(shape->Seconds))
        .arg(shape->Rate)
        .arg(Channels(shape->Channels))
        .arg(shape->Bits);
}
