/*
 * Provides the catalogue tree view, whose owner supplies behaviour through hook members. Label
 * edits pass through a delegate that asks OnEditing before an editor opens and hands the new text
 * to OnEdited. A drag carries the node's label under NodeMimeType, plus the dragged samples'
 * record numbers. The view never moves nodes on a drop: it asks OnDragOver for each position,
 * reports the drop to OnDragDrop, and passes dropped local files to OnFilesDropped. m_dropTarget
 * holds the row that would receive a node, and drawRow highlights it. MoveNode re-parents nodes
 * for the owner.
 */
#include "catalog/sound_tree.h"

#include "catalog/catalog_node.h"
#include "ui/sample_drag.h"

#include <QSignalBlocker>

#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

namespace {

// Asks the window before an editor opens, and lets the label change only
// when the window has stored it.
class TLabelDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the tree and is destroyed with it.
    explicit TLabelDelegate(TSoundTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QTreeWidgetItem* node = m_tree->itemFromIndex(index);
        // An OnEditing hook that returns false vetoes the edit; without the hook every node can be
        // edited.
        if (!node || (m_tree->OnEditing && !m_tree->OnEditing(node)))
            return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // The editor is white with black text whatever the tree's own colours are.
        editor->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; }"));
        Q_UNUSED(option);
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* node = m_tree->itemFromIndex(index);
        if (!line || !node)
            return;
        // When OnEdited is set the model is not written, so the label changes only if the hook
        // changes it.
        if (m_tree->OnEdited)
            m_tree->OnEdited(node, line->text());
        else
            model->setData(index, line->text(), Qt::EditRole);
    }

private:
    TSoundTree* m_tree;
};

bool IsNodeDrag(const QMimeData* mime)
{
    // Only the presence of the format is checked; its contents are not read here.
    return mime && mime->hasFormat(QString::fromLatin1(TSoundTree::NodeMimeType));
}

} // namespace

TSoundTree::TSoundTree(QWidget* parent) : QTreeWidget(parent)
{
    setItemDelegate(new TLabelDelegate(this));
    // A click on an already selected node, or the platform's edit key, opens the editor; a
    // double-click does not.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The built-in indicator is off because drawRow paints the drop target itself.
    setDropIndicatorShown(false);
    // The window scrolls during a drag with its own timer.
    setAutoScroll(false);
    setUniformRowHeights(true);
    // Ctrl and Shift select several samples, which a row's Takes pop-up adds
    // at once; the commands on one sample act on the current one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TSoundTree::StartEdit(QTreeWidgetItem* node)
{
    if (!node)
        return;
    scrollToItem(node);
    // The edit still passes through the delegate, so OnEditing can refuse it.
    editItem(node, 0);
}

bool TSoundTree::IsEditingLabel() const
{
    return state() == QAbstractItemView::EditingState;
}

void TSoundTree::FinishEdit()
{
    if (!IsEditingLabel())
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // commitData reaches the delegate's setModelData, which hands the text to OnEdited, before
        // the editor is closed.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TSoundTree::ClearHooks()
{
    // With the hooks empty, edits are allowed and written to the model, node drags are refused,
    // and tooltips fall back to the default.
    OnEditing = {};
    OnEdited = {};
    OnStartDrag = {};
    OnDragOver = {};
    OnDragDrop = {};
    OnEndDrag = {};
    OnFilesDropped = {};
    OnToolTip = {};
}

bool TSoundTree::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && OnToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QTreeWidgetItem* node = NodeAt(help->pos());
        // An empty tip, or no node under the cursor, falls through to the default tooltip
        // handling.
        const QString tip = node ? OnToolTip(node) : QString();
        if (!tip.isEmpty()) {
            // Passing the node's rect keeps the tip only while the cursor stays on that row.
            QToolTip::showText(help->globalPos(), tip, viewport(), visualItemRect(node));
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void TSoundTree::ScrollLine(bool up)
{
    // Each call scrolls by one single step.
    verticalScrollBar()->triggerAction(up ? QAbstractSlider::SliderSingleStepSub
                                          : QAbstractSlider::SliderSingleStepAdd);
}

QStringList TSoundTree::DroppedFiles(const QMimeData* mime)
{
    QStringList paths;
    // Only local files count: remote URLs are skipped, and a drag with none yields an empty list,
    // which dragEnterEvent then refuses.
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

QTreeWidgetItem* TSoundTree::NodeAt(const QPoint& position) const
{
    return itemAt(position);
}

void TSoundTree::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    QTreeWidgetItem* node = currentItem();
    if (!node)
        return;
    if (OnStartDrag)
        OnStartDrag();
    auto* mime = new QMimeData;
    // The node format carries the dragged node's label as UTF-8.
    mime->setData(QString::fromLatin1(NodeMimeType), node->text(0).toUtf8());
    // Other panels learn which samples come; a category carries none.
    std::vector<int64_t> samples;
    // Categories in the selection are skipped. Example: a selection of one category and two
    // samples carries two record numbers.
    for (const QTreeWidgetItem* selected : selectedItems())
        if (const TCatalogNodeData* sample = CatalogNodeData(selected); sample && !sample->IsCategory)
            samples.push_back(sample->Bookmark.RecordNo);
    // When the selection holds no sample, the dragged node itself is carried if it is a sample.
    if (const TCatalogNodeData* sample = CatalogNodeData(node); samples.empty() && sample && !sample->IsCategory)
        samples.push_back(sample->Bookmark.RecordNo);
    if (!samples.empty())
        mime->setData(QString::fromLatin1(SampleDragMimeType), SampleDragData(samples));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QIcon icon = node->icon(0);
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(16, 16));
    // exec blocks until the drag ends; the drop target is cleared and OnEndDrag runs afterwards,
    // whether or not anything was dropped.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    SetDropTarget(nullptr);
    if (OnEndDrag)
        OnEndDrag();
}

void TSoundTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsNodeDrag(event->mimeData()) || !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TSoundTree::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (IsNodeDrag(event->mimeData())) {
        QTreeWidgetItem* target = NodeAt(at);
        // Without OnDragOver every node drag is refused.
        bool accept = OnDragOver ? OnDragOver(target, at.y()) : false;
        SetDropTarget(accept ? target : nullptr);
        if (accept)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    // Where files land does not matter: they all go under "Unfiled".
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TSoundTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    SetDropTarget(nullptr);
    event->accept();
}

void TSoundTree::SetDropTarget(QTreeWidgetItem* node)
{
    // dragMoveEvent calls this on every move, so a repaint happens only when the target actually
    // changes.
    if (node == m_dropTarget)
        return;
    m_dropTarget = node;
    viewport()->update();
}

void TSoundTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_dropTarget && itemFromIndex(index) == m_dropTarget) {
        // The highlight is painted before the base row, so the label is drawn over it.
        painter->fillRect(option.rect, QColor(0x00, 0x60, 0x00, 0xa0));
        painter->setPen(QColor(0x00, 0xff, 0x00));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    QTreeWidget::drawRow(painter, option, index);
}

void TSoundTree::dropEvent(QDropEvent* event)
{
    SetDropTarget(nullptr);
    const QPoint at = event->position().toPoint();
    if (IsNodeDrag(event->mimeData())) {
        // The window moves the node itself; the view must not.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (OnDragDrop)
            OnDragDrop(NodeAt(at));
        return;
    }
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnFilesDropped)
        OnFilesDropped(files);
}

QTreeWidgetItem* TSoundTree::SelectedNode() const
{
    // A node the search hides is never acted on, selected or not.
    QTreeWidgetItem* node = currentItem();
    // A node under a collapsed-by-search (hidden) ancestor counts as hidden too.
    for (const QTreeWidgetItem* up = node; up; up = up->parent())
        if (up->isHidden())
            return nullptr;
    // A node that is current but deselected, for example by a Ctrl-click, is not returned.
    return node && node->isSelected() ? node : nullptr;
}

void TSoundTree::MoveNode(QTreeWidgetItem* node, QTreeWidgetItem* newParent)
{
    // Signals are blocked so that removing and re-adding the node does not report passing
    // current-item changes.
    QSignalBlocker quiet(this);
    // Removing the current node moves currency elsewhere, so it is noted first and restored after
    // the move.
    const bool wasCurrent = currentItem() == node;
    if (QTreeWidgetItem* oldParent = node->parent())
        oldParent->removeChild(node);
    else
        takeTopLevelItem(indexOfTopLevelItem(node));
    // The node becomes the last child of its new parent.
    newParent->addChild(node);
    if (wasCurrent)
        setCurrentItem(node);
}
