// Export Sample as a careful desktop program writes a file: a sample cut by
// the ending-pop repair is written with the sizes its bytes hold, a chosen
// name that is a symbolic link keeps the link and has its target replaced,
// and a new file takes the user's umask.
#include "catalog_support.h"

#include "audio/riff_reader.h"
#include "store/edit_scope.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process's umask for as long as the object lives.
class TUmask {
public:
    explicit TUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~TUmask() { ::umask(m_old); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t m_old;
};

} // namespace

TEST_F(TCatalogTest, ExportSampleWritesACutSampleWholeThroughLinksWithTheUsersUmask)
{
    Start();
    Catalog().ImportSampleFiles({WriteFile("tone.wav", ToneWave(2205, 300))});
    QTreeWidgetItem* node = Find("tone.wav");
    ASSERT_NE(node, nullptr);
    // Cut as the ending-pop repair stores it: 500 frames and half of one,
    // the header as it was.
    TTable& sounds = *Tables().tblSounds;
    sounds.GotoBookmark(CatalogNodeData(node)->Bookmark);
    std::vector<uint8_t> image = sounds.ReadBlob("Sound");
    const uint32_t offset = ReadWaveInfo(image)->DataOffset;
    image.resize(offset + 1001);
    {
        TEditScope edit(sounds, TEditScope::Edit);
        sounds.WriteBlob("Sound", image);
        edit.Post();
    }
    Select(node);

    const fs::path dir = TempPath("out").toStdString();
    fs::create_directories(dir / "real");
    {
        QFile kept(QString::fromStdString((dir / "real" / "kept.wav").string()));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("old");
    }
    fs::permissions(dir / "real" / "kept.wav", fs::perms(0604));
    fs::create_symlink("real/kept.wav", dir / "link.wav");
    fs::create_symlink(dir / "real" / "new.wav", dir / "dangling.wav");
    const TUmask umask(027);

    struct TCase {
        const char* Chosen;
        const char* Written;
        mode_t Mode;
    };
    for (const TCase& c : {TCase{"plain.wav", "plain.wav", 0640}, TCase{"link.wav", "real/kept.wav", 0604},
                           TCase{"dangling.wav", "real/new.wav", 0640}}) {
        SCOPED_TRACE(c.Chosen);
        Prompts.AnswerFile(QString::fromStdString((dir / c.Chosen).string()));
        ASSERT_TRUE(Ui().Trigger("ExportSample"));
        EXPECT_TRUE(Window->statusBar()->currentMessage().contains(QString::fromStdString((dir / c.Chosen).string())));
        EXPECT_EQ(fs::is_symlink(dir / c.Chosen), std::string(c.Chosen) != c.Written) << "a link stays a link";
        const std::vector<uint8_t> file = ReadBytes(dir / c.Written);
        ASSERT_EQ(file.size(), offset + 1000u) << "the half frame is left out";
        std::vector<uint8_t> sizedAsStored = file;
        for (size_t size : {size_t(4), size_t(offset - 4)})
            std::copy_n(image.begin() + size, 4, sizedAsStored.begin() + size);
        EXPECT_TRUE(std::equal(sizedAsStored.begin(), sizedAsStored.end(), image.begin()))
            << "only the sizes differ from the stored bytes";
        EXPECT_EQ(Le32(file, 4), file.size() - 8);
        EXPECT_EQ(Le32(file, offset - 4), 1000u);
        EXPECT_EQ(ModeOf(dir / c.Written), c.Mode);
    }
    EXPECT_EQ(sounds.ReadBlob("Sound"), image) << "the stored image stays as it is";
    EXPECT_TRUE(Prompts.Texts("error").isEmpty());
}
