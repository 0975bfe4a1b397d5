// Scheme and category packages from the window: what an export writes and
// an import brings back, and damaged packages that change nothing.
#include "scheme_rows_fixture.h"

#include "audio/sample_source.h"
#include "catalog/catalog_node.h"
#include "exchange/package_exchange.h"
#include "package/category_package.h"
#include "package/pack_stream.h"
#include "package/scheme_package.h"
#include "playback/row_takes_store.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/scheme_list_panel.h"
#include "store/database.h"
#include "store/table.h"
#include "support/row_variation_sample.h"
#include "ui/export_dialog.h"
#include "ui/frm_fix_pop_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItem>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

class TPackagesTest : public TSchemeRowsTest {
protected:
    // How many rows each table has, straight from the file.
    std::vector<int64_t> Counts()
    {
        std::vector<int64_t> counts;
        for (const char* table : {"schemes", "schemedata", "soundcatalog", "soundcategory"}) {
            sqlite3_stmt* stmt = nullptr;
            const std::string sql = std::string("SELECT count(*) FROM ") + table;
            sqlite3_prepare_v2(Tables().Database.Handle(), sql.c_str(), -1, &stmt, nullptr);
            counts.push_back(sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1);
            sqlite3_finalize(stmt);
        }
        return counts;
    }
    void Export(const char* command, const QString& path)
    {
        Prompts.AnswerFile(path);
        ASSERT_TRUE(Ui().Trigger(command));
        // It ends saying where the file went.
        const QString said = Window->statusBar()->currentMessage();
        EXPECT_TRUE(said.startsWith("Exported") && said.contains("\"" + path + "\"")) << said.toStdString();
    }
    void Import(const char* command, const QString& path)
    {
        Prompts.AnswerFile(path);
        ASSERT_TRUE(Ui().Trigger(command));
    }
    QTreeWidgetItem* Node(const QString& label, QTreeWidgetItem* under = nullptr)
    {
        auto* tree = Window->CatalogPanel().SoundTree;
        const int count = under ? under->childCount() : tree->topLevelItemCount();
        for (int i = count - 1; i >= 0; --i) {
            QTreeWidgetItem* item = under ? under->child(i) : tree->topLevelItem(i);
            if (item->text(0) == label)
                return item; // the last of that label
        }
        return nullptr;
    }
    // A package's content, written into a new container as the program
    // writes one, but with the given password.
    static void Pack(const QString& path, const std::vector<uint8_t>& content, const std::string& password)
    {
        TPackFileStream file(path.toStdString(), PackModeCreate, password, PackageLevel, PackageGap);
        file.Write(content.data(), content.size());
        file.Close();
    }
    // Damaged copies of a good package, each with what is wrong with it.
    std::vector<std::pair<QString, QString>> DamagedCopies(const QString& good, size_t headerSize)
    {
        std::vector<std::pair<QString, QString>> damaged;
        std::vector<uint8_t> content = ReadPackageContent(good.toStdString());
        std::ifstream in(good.toStdString(), std::ios::binary);
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
        auto write = [&](const QString& name, const char* data, size_t size) {
            std::ofstream out(TempPath(name).toStdString(), std::ios::binary);
            out.write(data, std::streamsize(size));
            damaged.emplace_back(name, TempPath(name));
        };
        write("cut-file", file.data(), file.size() * 2 / 3);
        std::vector<char> flipped = file;
        flipped[file.size() / 2] ^= 0x5A;
        write("damaged-block", flipped.data(), flipped.size());
        write("not-a-package", "RIFF\x04\0\0\0WAVE", 12);
        Pack(TempPath("other-password"), content, "Someone else's");
        damaged.emplace_back("other-password", TempPath("other-password"));
        std::vector<uint8_t> cutRecord(content.begin(), content.begin() + std::ptrdiff_t(headerSize + 100));
        Pack(TempPath("cut-in-record"), cutRecord, PackagePassword);
        damaged.emplace_back("cut-in-record", TempPath("cut-in-record"));
        std::vector<uint8_t> cutImage(content.begin(), content.end() - 10);
        Pack(TempPath("cut-in-image"), cutImage, PackagePassword);
        damaged.emplace_back("cut-in-image", TempPath("cut-in-image"));
        std::vector<uint8_t> huge = content;
        // More records than the content holds, and no more than a package may.
        const int32_t count = headerSize == SchemePackageHeaderSize ? SchemeMaxRows : 0x7FFFFFF0;
        std::memcpy(huge.data() + (headerSize == SchemePackageHeaderSize ? 252 : 4 + 252), &count, 4);
        Pack(TempPath("huge-count"), huge, PackagePassword);
        damaged.emplace_back("huge-count", TempPath("huge-count"));
        return damaged;
    }
};

} // namespace

TEST_F(TPackagesTest, ASchemeTravelsWithItsUnsavedSettingsAndOpensAsANewScheme)
{
    Start();
    Use("rain.wav");
    Use("wind.wav");
    Panel().Scheduler().SetLoopLength(120);
    Row(0).FreqSlider->setValue(34);
    TPlaybackRow& wind = Row(1).Row->Record();
    wind.CoordX = 0.1f;
    wind.CoordZ = -4.5f;
    wind.Pattern = 2;
    wind.RepeatMethod = 3;
    wind.RepeatCount = 7;
    wind.Variation = SomeVariation();
    Row(1).FreqSlider->setValue(50);
    Panel().SelectRow(1);
    ASSERT_TRUE(Ui().Trigger("RandomizeSample"));
    const std::vector<int64_t> before = Counts();

    const QString path = TempPath("alpha.amx");
    Export("ExportAmbitone", path);
    EXPECT_EQ(Prompts.Records().back().Options.FileName, "Alpha");
    EXPECT_EQ(Counts(), before) << "an export changes no table";
    EXPECT_EQ(Stored("Freq"), (std::vector<int32_t>{0, 0})) << "nor writes the open scheme back";

    auto* unfiled = Window->CatalogPanel().UnfiledNode();
    const bool unfiledExpanded = unfiled->isExpanded();
    const int unfiledCount = unfiled->childCount();
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    Import("ImportAmbitone", path);
    EXPECT_TRUE(Prompts.Texts("warning").isEmpty());
    EXPECT_FALSE(Panel().Scheduler().Playing()) << "the import stops the playback first";
    auto* list = Ui().Find<QListWidget>("SchemeList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), 2);
    EXPECT_EQ(list->item(2)->text(), "Alpha");
    EXPECT_EQ(Panel().Scheduler().LoopLength(), 120);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0).NameLabel->text(), "rain.wav");
    EXPECT_EQ(Row(0).FreqSlider->value(), 34); // through the displayed period of 79 s in 120
    const TPlaybackRow& imported = Row(1).Row->Record();
    EXPECT_TRUE(imported.Randomize);
    EXPECT_EQ(imported.CoordX, 0.1f);
    EXPECT_EQ(imported.CoordZ, -4.5f);
    EXPECT_EQ(imported.Pattern, 2);
    EXPECT_EQ(imported.RepeatMethod, 3);
    EXPECT_EQ(imported.RepeatCount, 7);
    EXPECT_TRUE(imported.Variation == SomeVariation());
    // The samples came as new ones, last under "Unfiled", which stays as it was.
    ASSERT_EQ(unfiled->childCount(), unfiledCount + 2);
    EXPECT_EQ(unfiled->child(unfiledCount + 1)->text(0), "wind.wav");
    EXPECT_EQ(unfiled->isExpanded(), unfiledExpanded);
    EXPECT_EQ(Counts()[2], before[2] + 2);

    // The scheme that was open kept its loop and its rows as they were left.
    Open("Alpha"); // the first of that title
    EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), 1);
    EXPECT_EQ(Panel().Scheduler().LoopLength(), 120);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0).FreqSlider->value(), 34);
    EXPECT_TRUE(Row(1).Row->Record().Randomize);

    // An empty scheme travels too, and a second import makes a second copy.
    Open("Beta");
    Export("ExportAmbitone", TempPath("beta.amx"));
    for (int copy = 0; copy < 2; ++copy)
        Import("ImportAmbitone", TempPath("beta.amx"));
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Panel().Scheduler().LoopLength(), 60);
}

TEST_F(TPackagesTest, ADamagedSchemePackageOrARefusingStoreChangesNothing)
{
    Start();
    CreateScheme("Gamma"); // open, and neither the first title nor the first row
    Use("rain.wav");
    Export("ExportAmbitone", TempPath("good.amx"));
    Panel().Scheduler().SetLoopLength(120);
    Row(0).FreqSlider->setValue(70);
    auto cases = DamagedCopies(TempPath("good.amx"), SchemePackageHeaderSize);
    cases.emplace_back("store refuses", TempPath("good.amx"));
    const std::vector<int64_t> before = Counts();
    const int unfiled = Window->CatalogPanel().UnfiledNode()->childCount();
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what.toStdString());
        if (what == "store refuses")
            Tables().Database.Exec("CREATE TRIGGER refuse BEFORE INSERT ON schemedata BEGIN SELECT RAISE(ABORT, 'no'); END");
        Prompts.Clear();
        Import("ImportAmbitone", path);
        EXPECT_EQ(Prompts.Texts("warning"), QStringList{"The import file is corrupt, or is not a Ambitone file."});
        EXPECT_EQ(Counts(), before);
        EXPECT_EQ(Window->CatalogPanel().UnfiledNode()->childCount(), unfiled);
        EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 3);
        // The open scheme is still open, as it was left.
        EXPECT_EQ(Window->SchemeListPanel().OpenSchemeIndex(), 2);
        ASSERT_EQ(Rows(), 1);
        EXPECT_EQ(Row(0).FreqSlider->value(), 70);
        EXPECT_EQ(Panel().Scheduler().LoopLength(), 120);
        if (what != "store refuses") {
            EXPECT_TRUE(Panel().Scheduler().Playing()) << "a refused file leaves the scheme playing";
        }
        for (const char* other : {"Alpha", "Beta"}) {
            Open(other);
            EXPECT_EQ(Panel().Scheduler().LoopLength(), 60) << other << "'s loop is its own";
        }
        Open("Gamma");
        EXPECT_EQ(Panel().Scheduler().LoopLength(), 120);
        ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    }
}

TEST_F(TPackagesTest, ACategoryTravelsWithItsSubtreeAndADamagedOneChangesNothing)
{
    Start();
    // "Nature" holding "Birds" (owl) and rain, as the tree shows them.
    TLibraryTables& t = Tables();
    auto addCategory = [&](const char* name, int32_t parent) {
        t.tblCategory->Append();
        t.tblCategoryName->SetAsString(name);
        t.tblCategoryParentNo->SetAsInteger(parent);
        t.tblCategory->Post();
        return t.tblCategoryRecordNo->AsInteger();
    };
    const int32_t nature = addCategory("Nature", 0);
    const int32_t birds = addCategory("Birds", nature);
    Tables().Database.Exec("UPDATE soundcatalog SET Category = " + std::to_string(birds) + " WHERE Name = 'owl.wav'");
    Tables().Database.Exec("UPDATE soundcatalog SET Category = " + std::to_string(nature) + " WHERE Name = 'rain.wav'");
    Tables().tblSounds->Refresh();
    Window->CatalogPanel().BuildSoundTree();
    auto* tree = Window->CatalogPanel().SoundTree;
    tree->setCurrentItem(Node("Nature"));
    Export("ExportCategory", TempPath("nature.amc"));
    EXPECT_EQ(Prompts.Records().back().Options.FileName, "Nature");

    const std::vector<int64_t> before = Counts();
    const int roots = tree->topLevelItemCount();
    for (const auto& [what, path] : DamagedCopies(TempPath("nature.amc"), 4)) {
        SCOPED_TRACE(what.toStdString());
        Prompts.Clear();
        Import("ImportCategory", path);
        EXPECT_EQ(Prompts.Texts("warning"),
                  QStringList{"The file you are attempting to import has been corrupted, or is \r\n"
                              "not a Ambitone category file."});
        EXPECT_EQ(Counts(), before);
        EXPECT_EQ(tree->topLevelItemCount(), roots);
    }

    Import("ImportCategory", TempPath("nature.amc"));
    ASSERT_EQ(tree->topLevelItemCount(), roots + 1);
    QTreeWidgetItem* copy = tree->topLevelItem(roots);
    EXPECT_EQ(copy->text(0), "Nature");
    EXPECT_FALSE(copy->isExpanded());
    ASSERT_EQ(copy->childCount(), 2);
    EXPECT_EQ(copy->child(0)->text(0), "Birds");
    EXPECT_EQ(copy->child(1)->text(0), "rain.wav");
    ASSERT_EQ(copy->child(0)->childCount(), 1);
    // The copy is filed in the store under its own new categories.
    const TCatalogNodeData* owl = CatalogNodeData(copy->child(0)->child(0));
    ASSERT_NE(owl, nullptr);
    t.tblSounds->GotoBookmark(owl->Bookmark);
    EXPECT_EQ(t.tblSoundsName->AsString(), "owl.wav");
    EXPECT_EQ(t.tblSoundsCategory->AsInteger(), CatalogNodeData(copy->child(0))->RecordNo);
    EXPECT_EQ(t.tblSounds->ReadBlob("Sound"), ToneWave(2205, 500));
    EXPECT_EQ(Counts()[3], before[3] + 2);
}

// Right after opening, the window exports the same content the tool writes
// from the store.
TEST_F(TPackagesTest, TheWindowAndTheToolExportTheSameBytes)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    Row(0).FreqSlider->setValue(34);
    Row(1).Row->Record().CoordY = 0.3f;
    Row(1).Row->Record().Variation = SomeVariation();
    Reopen("Alpha");
    EXPECT_TRUE(Row(1).Row->Record().Variation == SomeVariation()) << "written back and read again";
    Export("ExportAmbitone", TempPath("window.amx"));
    const int32_t alpha = FindSchemeByTitle(Tables(), "Alpha");
    const TStoredScheme stored = ReadStoredScheme(Tables(), alpha);
    WriteSchemePackageFile(TempPath("tool.amx").toStdString(), stored.Header, stored.Entries);
    const std::vector<uint8_t> window = ReadPackageContent(TempPath("window.amx").toStdString());
    EXPECT_EQ(window.size(), SchemePackageHeaderSize + 2 * SchemePackageEntrySize + stored.Images[0].size() +
                                 stored.Images[1].size() + SchemeVariationHeaderSize + 2 * SchemeVariationRecordSize);
    EXPECT_EQ(window, ReadPackageContent(TempPath("tool.amx").toStdString()));

    // Rows that stream their samples hold none of them: the export takes
    // their images from the blobs, to the same bytes.
    SetStreamThreshold(0);
    struct TRestore {
        ~TRestore() { SetStreamThreshold(DefaultStreamThreshold); }
    } restore;
    Reopen("Alpha");
    ASSERT_NE(Row(0).Row->Channel().Feed(), nullptr);
    Export("ExportAmbitone", TempPath("streamed.amx"));
    EXPECT_EQ(ReadPackageContent(TempPath("streamed.amx").toStdString()), window);

    // With takes and an endless bed in the store, both carry them alike.
    TTable data(Tables().Database, "SchemeData");
    data.Open();
    const int32_t owl = static_cast<int32_t>(Panel().Rows().Entry(1).Sound.RecordNo);
    int32_t wind = 0;
    TTable& sounds = *Tables().tblSounds;
    const int name = sounds.ColumnIndex("Name");
    sounds.ForEachRow([&](const TRowView& row) {
        if (row.Text(name) == "wind.wav")
            wind = static_cast<int32_t>(row.Bookmark().RecordNo);
    });
    data.GotoBookmark(Panel().Rows().Entry(0).Data);
    WriteRowTakes(data, {{static_cast<int32_t>(Panel().Rows().Entry(0).Sound.RecordNo), 3}, {owl, 2}, {wind, 0.5}});
    data.GotoBookmark(Panel().Rows().Entry(1).Data);
    data.Edit();
    WriteRowTakeSettings(data, {TTakeOrder::InOrder, 1, true, 4, 6, 1});
    data.Post();
    Export("ExportAmbitone", TempPath("takes.amx"));
    WriteStoredSchemeFile(Tables(), alpha, TempPath("tool-takes.amx").toStdString());
    const std::vector<uint8_t> takes = ReadPackageContent(TempPath("takes.amx").toStdString());
    EXPECT_EQ(takes, ReadPackageContent(TempPath("tool-takes.amx").toStdString()));
    const TSchemePackage parsed = ParseSchemePackage(takes);
    EXPECT_EQ(parsed.Entries.at(0).Takes, (std::vector<TSchemePackageTake>{{1, 2}, {2, 0.5}}))
        << "the owl carried once, as its row's image";
    EXPECT_TRUE(parsed.Entries.at(1).TakeSettings.Endless);
    ASSERT_EQ(parsed.TakeImages.size(), 1u);
    EXPECT_EQ(parsed.TakeImages[0].SampleName, "wind.wav");

    // Imported, the take's own sample comes under "Unfiled" with the others,
    // and the new first row has its takes.
    auto* unfiled = Window->CatalogPanel().UnfiledNode();
    const int unfiledCount = unfiled->childCount();
    Import("ImportAmbitone", TempPath("takes.amx"));
    EXPECT_TRUE(Prompts.Texts("warning").isEmpty());
    ASSERT_EQ(unfiled->childCount(), unfiledCount + 3);
    EXPECT_EQ(unfiled->child(unfiledCount + 2)->text(0), "wind.wav");
    ASSERT_EQ(Rows(), 2);
    const std::vector<TRowTake> extra =
        ReadExtraTakes(Tables().Database, static_cast<int32_t>(Panel().Rows().Entry(0).Data.RecordNo));
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].Weight, 2);
    EXPECT_EQ(extra[1].SoundNo, CatalogNodeData(unfiled->child(unfiledCount + 2))->RecordNo);
}

// The progress window shows once the package's header is read, not after
// the whole content: a package damaged in its second block shows it before
// the damage is found, and what was added before that is taken back.
TEST_F(TPackagesTest, TheProgressWindowShowsWhileThePackageIsRead)
{
    Start();
    constexpr int32_t Image = 2 << 20; // reaches into a third container block
    std::vector<uint8_t> scheme(SchemePackageHeaderSize + SchemePackageEntrySize), category(4 + 2 * 260);
    EncodeSchemeHeader({"Long", 1, 60}, scheme.data());
    TSchemePackageEntry entry;
    entry.SampleName = "long.wav";
    EncodeSchemeEntry(entry, Image, scheme.data() + SchemePackageHeaderSize);
    category[0] = 1;
    EncodeCategoryNode("Long", 1, -1, category.data() + 4);
    EncodeCategoryNode("long.wav", 0, Image, category.data() + 4 + 260);
    struct TShown : QObject {
        int Count = 0;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            Count += event->type() == QEvent::Show && qobject_cast<TfrmExportDialog*>(object);
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    const std::pair<const char*, std::vector<uint8_t>*> cases[] = {{"ImportAmbitone", &scheme},
                                                                   {"ImportCategory", &category}};
    const std::vector<int64_t> before = Counts();
    for (const auto& [command, content] : cases) {
        SCOPED_TRACE(command);
        content->resize(content->size() + Image);
        const QString path = TempPath("long");
        Pack(path, *content, PackagePassword);
        std::fstream file(path.toStdString(), std::ios::binary | std::ios::in | std::ios::out);
        uint32_t second = 0; // the second block's header, where the first ends
        file.seekg(PackHeaderSize + 12);
        file.read(reinterpret_cast<char*>(&second), 4);
        file.seekp(second + PackBlockHeaderSize + 8);
        file.put('\x5A');
        file.close();
        shown.Count = 0;
        Prompts.Clear();
        Import(command, path);
        EXPECT_EQ(shown.Count, 1);
        EXPECT_EQ(Prompts.Texts("warning").size(), 1);
        EXPECT_EQ(Counts(), before);
    }
    qApp->removeEventFilter(&shown);
}

// A package larger than the program keeps is refused by its count, as no
// damage; an export or import cancelled from its progress window (by Escape
// or by Cancel, whenever they come while the work runs) keeps nothing of it.
TEST_F(TPackagesTest, APackageTooLargeOrCancelledChangesNothing)
{
    Start();
    Use("rain.wav");
    Use("owl.wav");
    Export("ExportAmbitone", TempPath("two.amx"));
    // A category of two samples, selected for its export.
    TLibraryTables& t = Tables();
    t.tblCategory->Append();
    t.tblCategoryName->SetAsString("Nature");
    t.tblCategoryParentNo->SetAsInteger(0);
    t.tblCategory->Post();
    const int32_t nature = t.tblCategoryRecordNo->AsInteger();
    t.Database.Exec("UPDATE soundcatalog SET Category = " + std::to_string(nature) +
                    " WHERE Name IN ('rain.wav', 'owl.wav')");
    t.tblSounds->Refresh();
    Window->CatalogPanel().BuildSoundTree();
    Window->CatalogPanel().SoundTree->setCurrentItem(Node("Nature"));
    std::vector<uint8_t> rows(SchemePackageHeaderSize), nodes(4 + 260);
    EncodeSchemeHeader({"Many", SchemeMaxRows + 1, 60}, rows.data());
    rows.resize(rows.size() + size_t(SchemeMaxRows + 1) * SchemePackageEntrySize);
    // NodeTotal only sizes the progress: the nodes are counted as they come.
    nodes[0] = 1;
    EncodeCategoryNode("Many", CategoryMaxNodes + 1, -1, nodes.data() + 4);
    uint8_t sample[CategoryNodeRecordSize];
    EncodeCategoryNode("e", 0, 0, sample);
    for (int32_t i = 0; i <= CategoryMaxNodes; ++i)
        nodes.insert(nodes.end(), sample, sample + sizeof sample);
    Pack(TempPath("rows.amx"), rows, PackagePassword);
    Pack(TempPath("nodes.amc"), nodes, PackagePassword);
    // When the progress bar reaches `at`, a key or a click is queued for the
    // progress window: it counts only if the work lets events through.
    struct TCanceller : QObject {
        int At = 0;
        bool Click = false;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            auto* dialog = qobject_cast<TfrmExportDialog*>(object);
            if (dialog && event->type() == QEvent::Show)
                QObject::connect(dialog->Progress, &QProgressBar::valueChanged, dialog, [this, dialog](int value) {
                    if (value < At || dialog->Cancelled())
                        return;
                    if (Click)
                        QMetaObject::invokeMethod(dialog->CancelButton, &QPushButton::click, Qt::QueuedConnection);
                    else
                        QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
                });
            return false;
        }
    } canceller;
    const struct {
        const char* Name;
        const char* Command;
        QString Path;
        int CancelAt; // -1: not cancelled
        bool Click;
        QString Warning;
    } cases[] = {
        {"too many rows", "ImportAmbitone", TempPath("rows.amx"), -1, false,
         "\"rows.amx\" was not imported. The package holds 4097 rows; an ambitone holds at most 4096."},
        {"too many nodes", "ImportCategory", TempPath("nodes.amc"), -1, false,
         "\"nodes.amc\" was not imported. The package holds 100001 samples and categories; a category package "
         "holds at most 100000."},
        {"import cancelled while it is checked", "ImportAmbitone", TempPath("two.amx"), 1, false, ""},
        {"import cancelled while it is stored", "ImportAmbitone", TempPath("two.amx"), 2, true, ""},
        {"export cancelled", "ExportAmbitone", TempPath("cancelled.amx"), 1, true, ""},
        {"category export cancelled", "ExportCategory", TempPath("cancelled.amc"), 1, false, ""},
    };
    qApp->installEventFilter(&canceller);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        canceller.At = c.CancelAt < 0 ? INT_MAX : c.CancelAt;
        canceller.Click = c.Click;
        const std::vector<int64_t> before = Counts();
        Prompts.Clear();
        Import(c.Command, c.Path);
        EXPECT_EQ(Prompts.Texts("warning"), c.Warning.isEmpty() ? QStringList{} : QStringList{c.Warning});
        EXPECT_TRUE(Prompts.Texts("error").isEmpty()) << Prompts.Texts("error").join("\n").toStdString();
        EXPECT_EQ(Counts(), before);
        if (QString(c.Command).startsWith("Export")) {
            EXPECT_FALSE(QFileInfo::exists(c.Path));
        }
        // The scheme that was open is open, with its rows.
        EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 2);
        EXPECT_EQ(Rows(), 2);
    }
    qApp->removeEventFilter(&canceller);
}

// An ambitone never holds more rows than a package carries: the 4,097th is
// refused, saying why, so that every ambitone can be exported and imported.
TEST_F(TPackagesTest, AnAmbitoneTakesNoMoreRowsThanAPackageHolds)
{
    Start();
    Use("rain.wav");
    const std::string alpha = std::to_string(FindSchemeByTitle(Tables(), "Alpha"));
    Tables().Database.Exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(SchemeMaxRows) +
                           ") INSERT INTO schemedata (SchemeNo, SoundNo, Freq, PatternSpeed) SELECT " + alpha +
                           ", SoundNo, 0, 1 FROM n, (SELECT SoundNo FROM schemedata WHERE SchemeNo = " + alpha + ")");
    // As stored: opening them all would only make the test slow.
    Tables().tblData->Refresh();
    ASSERT_EQ(Tables().tblData->RecordCount(), SchemeMaxRows);
    const std::vector<int64_t> before = Counts();
    Prompts.Clear();
    Use("owl.wav");
    EXPECT_EQ(Prompts.Texts("error"), QStringList{"This ambitone already has 4096 rows, the most one can hold. "
                                                  "Remove a row before adding another."});
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Counts(), before);
}

// A package of one row whose sample is minutes of silence packs into a few
// hundred KB. Imported from the window, the ambitone opens at once and its
// row streams the sample from its blob; made a take of another ambitone's
// row, it streams there too and is exported from its blob: none of these
// holds the sample whole. Each run is a process of its own (this program
// again, for this test alone) so that its peak is its own.
TEST_F(TPackagesTest, AVastQuietAmbitoneIsImportedOpenedRepairedAndExportedInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "memory bounds are not measured under AddressSanitizer";
#endif
    // The head of a stereo 44.1 kHz wave, its sizes stating `pcm` bytes of silence.
    auto quietHead = [](uint32_t pcm) {
        TBytes head = PcmWaveImage(2, 44100, 16, 0);
        const uint32_t riffSize = uint32_t(head.size()) - 8 + pcm;
        std::memcpy(&head[4], &riffSize, 4);
        std::memcpy(&head[head.size() - 4], &pcm, 4);
        return head;
    };
    if (const char* package = std::getenv("AMBITONE_TEST_IMPORT")) {
        Start();
        Import("ImportAmbitone", QString::fromLocal8Bit(package));
        ASSERT_EQ(Rows(), 1);
        EXPECT_EQ(Row(0).NameLabel->text(), "quiet.wav");
        const bool streamed = std::getenv("AMBITONE_TEST_STREAMED") != nullptr;
        EXPECT_EQ(Row(0).Row->Channel().Feed() != nullptr, streamed);
        const int32_t quiet = Panel().Rows().Entry(0).Sound.RecordNo;
        // The ending-pop repair cuts a second off its end.
        Panel().SelectRow(0);
        Prompts.AnswerDialog([](QDialog& dialog) {
            auto& fix = static_cast<TfrmFixPopDialog&>(dialog);
            fix.show();
            fix.Slider->setValue(fix.Slider->maximum() - 44100 * 4);
            fix.UpdateButton->click();
            return fix.result();
        });
        Tables().tblSounds->GotoBookmark(TBookmark{quiet});
        const int64_t stored = Tables().tblSounds->BlobSize("Sound");
        ASSERT_TRUE(Ui().Trigger("SampleFixEndingPop"));
        Tables().tblSounds->GotoBookmark(TBookmark{quiet});
        EXPECT_EQ(Tables().tblSounds->BlobSize("Sound"), stored - 44100 * 4);
        std::vector<uint8_t> head;
        Tables().tblSounds->ReadBlobPieces("Sound", 1 << 20, [&head](const uint8_t* data, size_t size) {
            if (head.empty())
                head.assign(data, data + std::min<size_t>(size, 44));
        });
        EXPECT_EQ(head, quietHead(uint32_t(stored) - 44)) << "the header as it was";
        EXPECT_EQ(Row(0).Row->Channel().Feed() != nullptr, streamed) << "the repaired row streams its new sample";
        Open("Alpha");
        Use("rain.wav");
        WriteExtraTakes(Tables().Database, Stored("RecordNo").at(0), {{quiet, 1.0}});
        Reopen("Alpha");
        EXPECT_EQ(Row(0).Row->Takes().size(), 2u);
        Export("ExportAmbitone", TempPath("alpha.amx"));
        return;
    }
    // The image's PCM, and what the import of a package carrying it peaked at.
    auto peakKiB = [&](uint32_t pcm, bool streamed) -> long {
        const QString path = TempPath(QString("quiet-%1.amx").arg(pcm));
        {
            TPackFileStream file(path.toStdString(), PackModeCreate, PackagePassword, PackageLevel, PackageGap);
            uint8_t record[SchemePackageEntrySize];
            EncodeSchemeHeader({"Quiet", 1, 60}, record);
            file.Write(record, SchemePackageHeaderSize);
            TSchemePackageEntry entry;
            entry.SampleName = "quiet.wav";
            entry.Freq = 100;
            const TBytes head = quietHead(pcm);
            EncodeSchemeEntry(entry, int32_t(head.size() + pcm), record);
            file.Write(record, SchemePackageEntrySize);
            file.Write(head.data(), head.size());
            const std::vector<uint8_t> silence(1 << 20);
            for (uint32_t written = 0; written < pcm; written += uint32_t(silence.size()))
                file.Write(silence.data(), std::min<size_t>(silence.size(), pcm - written));
            file.Close();
        }
        const pid_t child = fork();
        if (child == 0) {
            setenv("AMBITONE_TEST_IMPORT", path.toLocal8Bit().constData(), 1);
            if (streamed)
                setenv("AMBITONE_TEST_STREAMED", "1", 1);
            execl("/proc/self/exe", "packages", "--gtest_filter=TPackagesTest.AVastQuietAmbitoneIsImported*",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        QFile::remove(path);
        return usage.ru_maxrss;
    };
    const long small = peakKiB(1u << 20, false);
    const long vast = peakKiB(256u << 20, true);
    ASSERT_GT(small, 0) << "the import of a short sample failed";
    ASSERT_GT(vast, 0) << "the import of a long sample failed";
    // Held whole even once, the 256 MiB would show.
    EXPECT_LT(vast - small, 64 << 10) << "peaks " << small << " KiB and " << vast << " KiB";
}
