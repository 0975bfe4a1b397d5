#pragma once
// The scheme panel: the open scheme's title, its rows on the Frequency and
// Location pages, the loop counters and the transport with the output
// volume. It plays the open scheme through the window's scheme session
// (rows, channels and the scheduler with its timers, which hold the loop
// length and LoopPosition), owns the open scheme's rows model (the rows,
// their settings and takes) and the selected row; the other panels ask it.
// Its pages and pop-ups show the rows as the model's signals say.

#include "store/table.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class IClock;
class IPrompts;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPainter;
class QRect;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TGauge;
class TLedNumber;
class TLibraryTables;
class TMMMixerControl;
class TMMMixerSlider;
class TDrawnTabBar;
class TLocationGraph;
class TTitleLabel;
class TMMDSMixChannel;
class TScheduler;
class TSchemeListPanel;
class TSchemeRowsModel;
class TSchemeSession;
struct TRowVariation;
struct TSampleSlot;

class TSchemePanel : public QWidget {
    Q_OBJECT

public:
    TSchemePanel(TLibraryTables& tables, TSchemeSession& session, const TSchemeListPanel& schemeList,
                 IPrompts& prompts, IClock& clock, QWidget* parent = nullptr);
    ~TSchemePanel() override;

    TTitleLabel* lblAmbitoneTitle = nullptr;
    QStackedWidget* NoteBook = nullptr;
    QWidget *FreqPage = nullptr, *LocationPage = nullptr;
    TDrawnTabBar* TabSet = nullptr;
    QScrollArea* FreqScroll = nullptr;
    QWidget* HidePanel = nullptr;
    QScrollArea* LocationScroll = nullptr;
    QCheckBox* chkCounter = nullptr;
    // The Location page's graph side (location_page.cpp).
    QWidget* GraphPanel = nullptr;
    TLocationGraph* Graph = nullptr;
    TDrawnTabBar* tsSel = nullptr;
    QLabel* lblCoords = nullptr;
    QCheckBox* chkPattern = nullptr;
    QToolButton* PatternButton = nullptr;
    TGauge* ProgressGauge = nullptr;
    TLedNumber *LoopCount = nullptr, *lblLoopLength = nullptr, *PlayTime = nullptr;
    QToolButton *UpButton = nullptr, *DownButton = nullptr;
    QToolButton *PlaySchemeButton = nullptr, *StopSchemeButton = nullptr;
    TMMMixerSlider* MasterVolumeSlider = nullptr;
    QListWidget* PropList = nullptr; // never shown: the ordered container of the rows
    QLineEdit* txtEditName = nullptr; // over a row's name while it is renamed

    TSchemeSession& Session() { return m_session; }
    TScheduler& Scheduler();
    const TScheduler& Scheduler() const;
    int LoopPosition() const;
    int SelectedRow() const { return m_selectedRow; }
    // The Play button is down.
    bool PlayButtonDown() const;
    // A row of the open scheme is selected.
    bool HighlightedAvailable() const { return m_selectedRow >= 0; }
    int RowCount() const;
    TSampleSlot& Slot(int row) const { return *m_slots.at(static_cast<size_t>(row)); }
    // The open scheme's rows, their settings and takes.
    TSchemeRowsModel& Rows() const { return *m_rows; }
    // What Add in the Takes pop-up takes: the library's selected samples,
    // as the window asks the library.
    void SetSelectedSamples(std::function<std::vector<TBookmark>()> selected)
    {
        m_selectedSamples = std::move(selected);
    }
    // What Play in the Takes pop-up plays a sample on: the window's preview.
    void SetPreview(std::function<void(TBookmark)> play) { m_preview = std::move(play); }

    // ----- the rows (scheme_rows.cpp)
    void LoadScheme();
    void UnloadScheme();
    // Writes every row and the loop length of the open scheme to the store
    // in one transaction, leaving the scheme open (the Schemes cursor on
    // its row).
    void WriteBack();
    // Makes row s the selected one (-1 for none) and shows it.
    void SelectRow(int s);
    // Places the sample of that SoundCatalog row into the open scheme.
    void UseSampleExecute(TBookmark sound);
    void RemoveSampleExecute();
    void RemoveRow(int i);
    void ClearAllSchemeSamplesExecute();
    // Play with the open scheme's fade in; Stop with its fade out (the
    // button comes up at once).
    void PlaySchemeExecute();
    // Why Play would run a silent clock (no rows, or none that can fire);
    // empty when something can sound.
    QString SilentPlayReason() const;
    void StopSchemeExecute();
    // Stop at once, with no fade of its own (the sleep timer has faded).
    void StopSchemeNow();
    // Opens "Ambitone Settings" for the open scheme: its room and fades,
    // heard at once while it plays.
    void SchemeSettingsExecute();
    // Options > Keep Playing When Switching: another scheme opened while
    // one plays crossfades into it instead of stopping it.
    void SetKeepPlaying(bool on) { m_keepPlaying = on; }
    // The scheme now being switched from plays on into the next.
    bool SwitchKeepsPlaying() const { return m_crossfade; }
    void PlaySchemeSampleExecute();
    // The Mute action has toggled its check mark already.
    void MuteSchemeSampleExecute(bool checked);
    void SoloSchemeSampleExecute();
    void UnmuteAllSchemeSampleExecute();
    // The name labels' pop-up opens: Mute's check mark follows the row.
    void SchemePopupPopup();
    // The page tab changed: the name labels go with it.
    void TabSetChange(int page);
    // Enabled for a selected row strictly inside the slider's range; the
    // action's check mark shows the row's flag.
    bool RandomizeSampleUpdate(QAction* randomize) const;
    void RandomizeSampleExecute();
    void RepeatOnPlayExecute();
    void SetSoundPatternExecute();
    // Opens the "Variation" pop-up for the selected row.
    void VariationExecute();
    // Opens the "Takes" pop-up for the selected row (scheme_takes.cpp).
    void TakesExecute();
    // Samples of the library dropped on the rows: on a row's name they
    // become its takes, elsewhere each is placed as a new row.
    void SamplesDropped(const std::vector<TBookmark>& sounds, int row);
    // Renaming a sample from its row.
    void txtEditNameDblClick();
    void txtEditNameExit();
    // Escape: the rename ends and the name stays as it was.
    void txtEditNameCancel();
    // The pop-ups of the rows' labels and sliders, the Mute action and the
    // Set Sound Pattern action (the graph's "Pattern" button).
    void BindRowCommands(QMenu* schemePopup, QMenu* freqPopup, QAction* mute, QAction* pattern);

    // ----- the ending-pop repair (row_repair.cpp)
    bool SampleFixEndingPopUpdate() const;
    void SampleFixEndingPopExecute(TMMDSMixChannel* repairChannel);

    // ----- packages (scheme_exchange.cpp)
    // Writes the open scheme, titled `title`, into a scheme package; false
    // when the user cancelled it and no file was written.
    bool WriteSchemePackage(const QString& path, const QString& title);

    // ----- the location graph (location_page.cpp)
    void GraphMouseMove();
    void GraphClick();
    // A key on the focused graph: arrows move the selected row's marker
    // (Shift: larger steps), Page Up and Page Down select another row.
    bool GraphKey(int key, Qt::KeyboardModifiers modifiers);
    // The selected row sounds from (x, v), v being Z or Y by the graph's view.
    void PlaceSelectedRow(float x, float v);
    // Draws a tab of tsSel or TabSet, then repaints the graph.
    void tsSelDrawTab(QPainter& painter, const QTabBar& tabs, int index, const QRect& rect);
    void chkPatternClick();
    // The sample of a SoundCatalog row was renamed: its rows show the name.
    void SampleRenamed(TBookmark sound, const QString& name);
    // Another scheme is opening: the timers stop and the Play button comes
    // up before its rows are built.
    void StopForSchemeChange();
    void SetTitle(const QString& title) const;
    void tblSchemesAfterScroll(TTable& table);
    // The tool bar's buttons show the transport actions.
    void BindTransport(QAction* play, QAction* stop);
    void BindVolumeControl(TMMMixerControl* control);
    // Nothing is redrawn while the rows are freed at close.
    void HideRows();
    // The panel's own controls in the order Tab visits them, after the
    // rows, which follow `start` (a control before the panel).
    std::vector<QWidget*> TabChain() const;
    void SetTabStart(QWidget* start) { m_tabStart = start; }
    // What the open scheme's empty rows say to do; looked at again as rows
    // come and go.
    class TEmptyHint* EmptyHint() const { return m_emptyHint; }

signals:
    // A sample was renamed from its row: the library shows the new name.
    void SampleRenamedHere(TBookmark sound, const QString& name);
    // A line for the status bar, kept until the user acts.
    void StatusMessage(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* BuildLoopRow();
    // The names' column and the rows' height follow the window's font.
    void FitRowsToFont();
    QWidget* BuildGraphPanel(QWidget* parent);
    // A pattern timer tick: the graph follows when it is shown with
    // patterns in motion.
    void MotionTicked();
    // Places rows `from` to the last and sizes the containers to the rows.
    void LayoutRows(int from = 0);
    void ConnectRow(TSampleSlot& slot);
    // Gives row `row` the keyboard: its slider (or level), or on the
    // Location page the graph.
    void FocusRow(int row);
    // Row `row` shows `name` in its label, list entry and control names.
    void ShowRowName(int row, const QString& name);
    // Hides the rename field, handing its focus back to row `row`.
    void EndRowRename(int row);
    // The row whose name label or slider `control` is; -1 for any other.
    int RowOfControl(const QObject* control) const;
    // The rows' controls become spares, hidden once the event loop runs
    // unless the next scheme's rows take them first.
    void ParkRows();
    void HideSpareSlots();
    // The row's gain slider moved to `decibels`.
    void RowGainMoved(TSampleSlot& slot, int decibels);
    // The views of the rows model's changes.
    void ObserveRows();
    void ShowAddedRow(int i);
    void DropShownRow(int i);
    void ShowChangedTakes(int i);
    // The slot shows the entry's count of takes and whether it is endless.
    void ShowRowTakes(TSampleSlot& slot, const struct TSchemeRowEntry& entry);
    // A drag of library samples over the rows' containers; true when the
    // event was the drag's.
    bool RowsDragEvent(QObject* watched, QEvent* event);
    QWidget* RowsContainer() const;
    QWidget* BuildToolBar();
    void ShowTransport();

    TLibraryTables& m_tables;
    const TSchemeListPanel& m_schemeList;
    TSchemeSession& m_session;
    IPrompts& m_prompts;
    IClock& m_clock;
    TSchemeRowsModel* m_rows = nullptr;
    std::function<std::vector<TBookmark>()> m_selectedSamples;
    std::function<void(TBookmark)> m_preview;
    std::vector<std::unique_ptr<TSampleSlot>> m_slots; // in PropList order
    std::vector<std::unique_ptr<TSampleSlot>> m_spareSlots; // showing no row; the next one taken last
    static constexpr size_t MaxSpareSlots = 256;
    bool m_hideSparesPosted = false;
    QWidget* m_tabStart = nullptr;
    class QHBoxLayout* m_sliderEnds = nullptr; // "Seldom" and "Often" over the sliders' ends
    class TEmptyHint* m_emptyHint = nullptr;
    QAction* m_playAction = nullptr;
    QMenu* m_schemePopup = nullptr;
    QMenu* m_freqPopup = nullptr;
    QAction* m_muteAction = nullptr;
    QPointer<QWidget> m_rowDialog; // the repeat or pattern pop-up that is open
    int m_renamedRow = -1;         // the row whose name txtEditName edits
    bool m_shownButtonDown = false; // the scheduler's Play button as last shown
    int m_selectedRow = -1;
    bool m_keepPlaying = false;
    bool m_crossfade = false; // a switch that keeps playing is under way
};
