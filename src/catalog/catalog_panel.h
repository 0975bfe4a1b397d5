#pragma once
// The catalogue panel ("Sound Sample Library"): the category tree with its
// edits and drag and drop, sample import, preview, deletion and export. It
// owns the tree and what a drag under way needs; other panels learn of its
// changes through its signals.

#include "store/table.h"

#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class IPrompts;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSettings;
class QTimer;
class QTreeWidgetItem;
class TCatalogNode;
class TLibraryTables;
class TSoundServices;
class TSoundTree;
class TTable;

class TCatalogPanel : public QWidget {
    Q_OBJECT

public:
    TCatalogPanel(TLibraryTables& tables, IPrompts& prompts, TSoundServices& sound, QWidget* parent = nullptr);
    ~TCatalogPanel() override;

    QLineEdit* SearchBox = nullptr; // above the tree; Ctrl+F reaches it
    TSoundTree* SoundTree = nullptr;
    QCheckBox* chkPlaySample = nullptr;
    QLabel* lblRecordCount = nullptr;
    QTimer* ScrollTimer = nullptr;

    // Image indices of the tree: 2 a sample, 3 a collapsed and 4 an
    // expanded category, 5 "Unfiled".
    static int SoundTreeGetImageIndex(const QTreeWidgetItem* node);
    // The image index of the selected node; 0 when none is selected.
    int SelectedImageIndex() const;
    // Enabling rules of the catalogue's commands.
    bool SampleSelected() const;
    bool CategorySelected() const;
    bool SubCategoryAllowed() const;
    // The SoundCatalog row of the selected sample; none unless a sample is
    // selected.
    TBookmark SelectedSampleBookmark() const;
    // Every selected sample the search shows, in the tree's selection order.
    std::vector<TBookmark> SelectedSampleBookmarks() const;
    TCatalogNode* UnfiledNode() const { return m_unfiledNode; }
    // The direction the tree scrolls in while a drag rests at an edge.
    bool ScrollingUp() const { return m_scrollUp; }

    // ----- the category tree (category_tree.cpp)
    void BuildSoundTree();
    void AddCategorySamples(QTreeWidgetItem* node);
    void AddSubCategories(QTreeWidgetItem* node); // nullptr: the root level
    void RefileSamplesAsUnfiled(QTreeWidgetItem* node);
    void DeleteCategoryContents(QTreeWidgetItem* node);
    void SoundTreeChange(QTreeWidgetItem* node);
    bool SoundTreeEditing(QTreeWidgetItem* node) const;
    void SoundTreeEdited(QTreeWidgetItem* node, const QString& text);
    void NewCategoryExecute(int tag);
    void RemoveCategoryExecute();
    void tblSoundsAfterOpen(TTable& table);

    // ----- drag and drop inside the tree (tree_drag.cpp)
    void SoundTreeStartDrag();
    // y in the tree's client coordinates.
    bool SoundTreeDragOver(QTreeWidgetItem* target, int y);
    void SoundTreeDragDrop(QTreeWidgetItem* target);
    void SoundTreeEndDrag();
    void ScrollTimerTimer();

    // ----- sample import (sample_import.cpp)
    void ImportSampleFiles(const QStringList& paths);
    void ImportSamplesExecute();
    void FMDropFMDragDrop(const QStringList& paths);

    // The settings the panel keeps its choices in (the window's); until
    // given, a choice lasts for the run only.
    void UseSettings(QSettings& settings);
    // "Even out loudness" of the Import Sound dialog: imports are levelled
    // to ImportLoudnessLufs when on. Kept in the settings.
    bool EvenLoudness() const { return m_evenLoudness; }
    void SetEvenLoudness(bool on);
    static constexpr double ImportLoudnessLufs = -23.0;
    static constexpr const char* EvenLoudnessKey = "EvenOutLoudness";

    // ----- searching the tree (tree_search.cpp)
    // Shows only the samples whose names hold the text, in any case, and
    // the categories on the way to them, opened. An empty text shows every
    // node again, each category open or closed as before the search.
    void SearchSamples(const QString& text);
    // A sample's length, rate, channels and bits, read from its image's
    // header; empty for any other node or an image that does not play.
    QString SampleToolTip(const QTreeWidgetItem* node) const;

    // ----- preview, deletion, export (sample_preview.cpp)
    void LoadPreview(QTreeWidgetItem* node);
    void PlaySampleExecute();
    void DeleteSampleExecute();
    void ExportSampleExecute();

    // The ending-pop repair of the selected sample (fix_ending_pop.cpp).
    void FixEndingPopExecute();

    // ----- category packages (category_exchange.cpp)
    void ExportCategoryExecute();
    void ImportCategoryExecute();
    // The selected category and everything below it into a package file.
    void WriteCategoryPackage(const QString& path);
    // A package's category as a new top-level category; a damaged package
    // changes nothing and is reported.
    void ReadCategoryPackage(const QString& path);
    // Samples just added to the store under "Unfiled" (a scheme import),
    // by name and RecordNo, as the last nodes of "Unfiled".
    // The top-level category of that SoundCategory row, with everything
    // stored below it, after the tree's top-level nodes.
    void AddStoredCategory(int32_t recordNo);
    void AddUnfiledSamples(const std::vector<std::pair<QString, int32_t>>& samples);

    // A sample renamed elsewhere: its node shows the stored name.
    void ShowSampleName(TBookmark sound, const QString& name);
    // Ends a label edit under way, storing what was typed (at close).
    void FinishEdit();
    // Drops the tree's hooks and the table events: the window is going.
    void DisconnectSoundTree();

signals:
    // A sample left the catalogue: a scheme using it must be built again.
    void SampleDeleted();
    // A sample's name changed: the rows that show it follow.
    void SampleRenamed(TBookmark sound, const QString& name);
    // A line for the status bar (an export done, naming its file).
    void StatusMessage(const QString& text);

private:
    void ConnectSoundTree();
    void BuildSearchBox();
    void ReapplySearch();
    void RefileSamples(QTreeWidgetItem* node);

    TLibraryTables& m_tables;
    IPrompts& m_prompts;
    class TEmptyHint* m_emptyHint = nullptr; // over an empty library
    TSoundServices& m_sound;
    TCatalogNode* m_unfiledNode = nullptr; // always the first root node of SoundTree
    QTreeWidgetItem* m_dragNode = nullptr; // the node of the drag under way
    bool m_scrollUp = false;               // the drag auto-scroll's direction
    QSettings* m_settings = nullptr;
    bool m_evenLoudness = false;
    QString m_searchText; // the filter the tree shows; empty: none
    // The categories open when the search began, given back when it ends.
    std::vector<const QTreeWidgetItem*> m_openBeforeSearch;
};
