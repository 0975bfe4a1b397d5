// The window on a store whose disk fills up (or whose user's quota is used
// up) part way through a scheme package import or a write-back, at several
// points: the store stays exactly as it was and passes its integrity check,
// and the user is told which of the two it was.
#include "crash/full_disk_vfs.h"
#include "crash/store_probe.h"
#include "support/wave_image.h"
#include "support/window_driver.h"

#include "exchange/package_exchange.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "scheme/sample_slot.h"
#include "scheme/scheme_panel.h"
#include "store/database.h"
#include "store/library_tables.h"

#include <QListWidget>

namespace {

const QString DiskFull = "The library could not be written: the disk it is kept on is full.";
const QString QuotaUsedUp = "The library could not be written: your disk quota where it is kept is used up.";
const struct {
    FullDisk::TFault Fault;
    QString Message;
} Faults[] = {{FullDisk::TFault::Full, DiskFull}, {FullDisk::TFault::Quota, QuotaUsedUp}};

// How far into the work the disk fills: a share of the bytes it writes.
constexpr double FullAt[] = {0, 0.3, 0.6, 0.9};

class TDiskFullTest : public TWindowTest {
protected:
    void SetUp() override
    {
        FullDisk::UseDefault(true);
        TWindowTest::SetUp();
    }
    void TearDown() override
    {
        FullDisk::Disarm();
        TWindowTest::TearDown();
        FullDisk::UseDefault(false);
    }

    // A scheme package of `rows` tones of `frames` frames; the bytes of its
    // images.
    uint64_t WritePackage(const QString& path, const std::string& title, int rows, int frames)
    {
        std::vector<TBytes> images;
        std::vector<TSchemePackageEntry> entries(size_t(rows), TSchemePackageEntry{});
        uint64_t bytes = 0;
        for (int i = 0; i < rows; ++i) {
            images.push_back(ToneWave(frames, 300 + i));
            entries[size_t(i)].SampleName = title + std::to_string(i);
            bytes += images.back().size();
        }
        for (int i = 0; i < rows; ++i)
            entries[size_t(i)].Image = images[size_t(i)];
        WriteSchemePackageFile(path.toStdString(), {title, rows, 30}, entries);
        return bytes;
    }
    void Import(const QString& path)
    {
        Prompts.AnswerFile(path);
        ASSERT_TRUE(Ui().Trigger("ImportAmbitone"));
    }
    void Open(const QString& title)
    {
        auto* list = Ui().Find<QListWidget>("SchemeList");
        list->setCurrentItem(list->findItems(title, Qt::MatchExactly).value(0), QItemSelectionModel::ClearAndSelect);
    }
    TStoreProbe Probe() { return ProbeStore(Tables().Database.FilePath()); }
    // A window on a library that holds the scheme "Kept".
    void Start()
    {
        Show();
        WritePackage(TempPath("kept.amx"), "Kept", 3, 2205);
        Import(TempPath("kept.amx"));
    }
};

TEST_F(TDiskFullTest, ImportLeavesTheStoreAsItWasAndSaysTheDiskIsFull)
{
    Start();
    // Larger than the store's page cache, so that pages reach the disk
    // before the end.
    const uint64_t bytes = WritePackage(TempPath("big.amx"), "Big", 40, 100'000);
    // The open scheme is written back before the import: the disk fills
    // after that.
    TSchemePanel& panel = Window->SchemePanel();
    auto writeBack = [&] {
        const uint64_t start = FullDisk::Written();
        panel.WriteBack();
        return FullDisk::Written() - start;
    };
    writeBack();
    const TStoreProbe before = Probe();
    ASSERT_EQ(before.Integrity, "ok");
    for (const auto& fault : Faults) {
        for (double share : FullAt) {
            SCOPED_TRACE(fault.Message.toStdString() + " at " + std::to_string(share));
            Prompts.Clear();
            FullDisk::Arm(writeBack() + uint64_t(share * double(bytes)), fault.Fault);
            Import(TempPath("big.amx"));
            FullDisk::Disarm();
            EXPECT_TRUE(FullDisk::Refused());
            EXPECT_EQ(Probe(), before);
            EXPECT_EQ(Prompts.Texts("warning"), QStringList{fault.Message});
            EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 1);
        }
    }
}

TEST_F(TDiskFullTest, WriteBackLeavesTheStoreAsItWasAndSaysTheDiskIsFull)
{
    Start();
    WritePackage(TempPath("rows.amx"), "Rows", 40, 2205);
    Import(TempPath("rows.amx")); // and open
    TSchemePanel& panel = Window->SchemePanel();
    ASSERT_EQ(panel.RowCount(), 40);
    auto change = [&](int n) {
        for (int i = 0; i < panel.RowCount(); ++i)
            panel.Slot(i).Row->Record().CoordX = float(n);
        panel.Scheduler().SetLoopLength(30 + n);
    };
    // The bytes one write-back writes, from an empty log.
    change(1);
    Tables().Database.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const uint64_t start = FullDisk::Written();
    panel.WriteBack();
    const uint64_t bytes = FullDisk::Written() - start;
    const TStoreProbe before = Probe();
    ASSERT_EQ(before.Integrity, "ok");
    int n = 1;
    for (double share : FullAt) {
        SCOPED_TRACE(share);
        Prompts.Clear();
        change(++n);
        FullDisk::Arm(uint64_t(share * double(bytes)));
        Open("Kept"); // writes "Rows" back first
        FullDisk::Disarm();
        EXPECT_TRUE(FullDisk::Refused());
        EXPECT_EQ(Probe(), before);
        EXPECT_EQ(Prompts.Texts("error"), QStringList{DiskFull});
        Open("Rows"); // still the open one: the selection goes back
    }
}

// A category package: the same message, and nothing of it kept.
TEST_F(TDiskFullTest, ACategoryImportLeavesTheStoreAsItWasAndSaysTheDiskIsFull)
{
    Start();
    std::vector<TCategoryExportNode> nodes = {{"Kept samples", 3, true, 0}};
    for (int32_t soundNo = 1; soundNo <= 3; ++soundNo)
        nodes.push_back({"Kept" + std::to_string(soundNo - 1), 0, false, soundNo});
    WriteCategoryPackageFile(TempPath("kept.amc").toStdString(), nodes, Tables());
    const TStoreProbe before = Probe();
    for (const auto& fault : Faults) {
        SCOPED_TRACE(fault.Message.toStdString());
        Prompts.Clear();
        Prompts.AnswerFile(TempPath("kept.amc"));
        FullDisk::Arm(0, fault.Fault);
        ASSERT_TRUE(Ui().Trigger("ImportCategory"));
        FullDisk::Disarm();
        EXPECT_TRUE(FullDisk::Refused());
        EXPECT_EQ(Probe(), before);
        EXPECT_EQ(Prompts.Texts("warning"), QStringList{fault.Message});
    }
}

// Another program holding the store locked: the import waits no longer than
// the store's busy timeout and says so, not that the file is damaged, and
// adds nothing.
TEST_F(TDiskFullTest, AnImportIntoAStoreAnotherProgramHoldsLockedSaysSo)
{
    Start();
    WritePackage(TempPath("more.amx"), "More", 2, 2205);
    const TStoreProbe before = Probe();
    Tables().Database.SetBusyTimeout(0); // no real wait in a test
    TDatabase other;
    other.SetDirectory(Tables().Database.Directory());
    other.Exec("BEGIN IMMEDIATE");
    Prompts.Clear();
    Import(TempPath("more.amx"));
    other.Exec("ROLLBACK");
    // Told once, by the write-back of the open scheme or by the import.
    EXPECT_EQ(Prompts.Texts("warning") + Prompts.Texts("error"),
              QStringList{"The library is in use by another program, which holds it locked; nothing was changed. "
                          "Close that program, or wait for it to finish, and try again."});
    EXPECT_EQ(Probe(), before);
    EXPECT_EQ(Ui().Find<QListWidget>("SchemeList")->count(), 1);
}

} // namespace
