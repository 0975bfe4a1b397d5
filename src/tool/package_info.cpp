// ambitone-tool package-info: a package file's container header, then its
// kind (scheme or category, by extension), its header and one line per
// entry or node record; for a scheme that carries them, one line per take
// image, one line of variation settings per entry, the scheme's room and
// fades, then per row with several takes one line per take (its own first)
// and the take settings of each row that does not keep the defaults.
#include "package/category_package.h"
#include "package/package_content.h"
#include "package/pack_stream.h"
#include "package/scheme_package.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Defined in container.cpp.
void PrintContainerInfo(const TPackFileStream& in);
IClock& ToolSteadyClock();

namespace {

bool IsCategoryFile(const std::string& path)
{
    const std::string ext = ".amc";
    if (path.size() < ext.size())
        return false;
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

int32_t Le32(const uint8_t* b)
{
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

// The header lines of a content whose header its reader refused, as far as
// they can be read: the header's bytes are read again on their own.
void PrintReadableHeader(const std::string& path, bool category)
{
    TPackageFileSource source(path, ToolSteadyClock());
    const size_t wanted = category ? 4 : SchemePackageHeaderSize;
    if (source.Size() < wanted)
        return;
    std::vector<uint8_t> header(wanted);
    source.Read(header.data(), header.size());
    if (category) {
        std::printf("NodeTotal=%d\n", Le32(header.data()));
        return;
    }
    try {
        std::printf("SchemeTitle=%s\n", ReadShortString(header.data()).c_str());
    } catch (const EPackageFormatError&) {
    }
    std::printf("EntryCount=%d\nLoopLength=%d\n", Le32(header.data() + 252), Le32(header.data() + 256));
}

// As carried, before an import would bring them within limits.
void PrintTakes(const TSchemeTrailer& t, const std::vector<std::string>& names)
{
    for (int32_t i = 0; i < t.EntryCount; ++i) {
        const std::vector<TSchemePackageTake>& takes = t.Takes[size_t(i)];
        if (takes.empty())
            continue;
        std::printf("Take=%d Position=0 SampleName=%s Weight=%g\n", i, names.at(size_t(i)).c_str(),
                    t.TakeWeights[size_t(i)]);
        for (size_t k = 0; k < takes.size(); ++k)
            std::printf("Take=%d Position=%zu SampleName=%s Weight=%g\n", i, k + 1,
                        names.at(takes[k].Image).c_str(), takes[k].Weight);
    }
    for (int32_t i = 0; i < t.EntryCount; ++i) {
        const TRowTakeSettings& s = t.TakeSettings[size_t(i)];
        if (s == TRowTakeSettings{})
            continue;
        std::printf("TakeSettings=%d TakeOrder=%d AvoidRepeats=%d Endless=%d SegmentMin=%g SegmentMax=%g "
                    "CrossFade=%g\n",
                    i, static_cast<int>(s.Order), s.AvoidRepeats, int{s.Endless}, s.SegmentMin, s.SegmentMax,
                    s.CrossFade);
    }
}

// One line per entry as it is read; each image is read through (so that
// every block is checked) and dropped.
void PrintScheme(IPackageSource& source, bool& headerPrinted)
{
    TSchemePackageReader reader(source);
    const TSchemePackageHeader& h = reader.Header();
    std::printf("SchemeTitle=%s\nEntryCount=%d\nLoopLength=%d\n", h.Title.c_str(), h.EntryCount, h.LoopLength);
    headerPrinted = true;
    TSchemePackageEntry e;
    std::vector<std::string> names; // per image, as takes refer to them
    while (reader.NextEntry(e)) {
        names.push_back(e.SampleName);
        std::printf("Entry=%d SampleName=%s WaveSize=%u Freq=%d Randomize=%d CoordX=%g CoordY=%g CoordZ=%g "
                    "Repeat=%u RepeatPatten=%u Pattern=%d PatternSpeed=%d ReversePattern=%d\n",
                    reader.Index(), e.SampleName.c_str(), reader.WaveSize(), e.Freq, int{e.Randomize},
                    double{e.CoordX}, double{e.CoordY}, double{e.CoordZ}, unsigned{e.Repeat},
                    unsigned{e.RepeatPatten}, e.Pattern, e.PatternSpeed, int{e.ReversePattern});
        reader.PassImage([](std::span<const uint8_t>) {});
    }
    TSchemeTakeImage image;
    while (reader.NextTakeImage(image)) {
        std::printf("TakeImage=%d SampleName=%s WaveSize=%u\n", reader.Index(), image.SampleName.c_str(),
                    reader.WaveSize());
        names.push_back(image.SampleName);
        reader.PassImage([](std::span<const uint8_t>) {});
    }
    for (int32_t i = 0; reader.HasVariations() && i < h.EntryCount; ++i) {
        const TRowVariation v = reader.Variation(i);
        std::printf("Variation=%d Gain=%g Timing=%d GapMin=%g GapMax=%g PerMinute=%g VolumeSpread=%g PitchSpread=%g "
                    "ScatterAngle=%g ScatterDistance=%g\n",
                    i, v.Gain, static_cast<int>(v.Timing), v.GapMin, v.GapMax, v.PerMinute, v.VolumeSpread,
                    v.PitchSpread, v.ScatterAngle, v.ScatterDistance);
    }
    if (reader.HasSettings()) {
        // As carried, before an import would bring them within limits.
        const TSchemeSettings s = reader.Settings();
        std::printf("Room=%d\nFadeIn=%d\nFadeOut=%d\n", static_cast<int>(s.Room), s.FadeIn, s.FadeOut);
    }
    PrintTakes(reader.Trailer(), names);
}

void PrintCategory(IPackageSource& source, bool& headerPrinted)
{
    TCategoryPackageReader reader(source);
    std::printf("NodeTotal=%d\n", reader.NodeTotal());
    headerPrinted = true;
    TCategoryPackageNode n;
    while (reader.NextNode(n)) {
        std::printf("Node=%d Depth=%d NodeName=%s ChildCount=%d BlobSize=%lld\n", reader.Index(), n.Depth,
                    n.Name.c_str(), n.ChildCount, n.IsCategory ? -1LL : static_cast<long long>(reader.BlobSize()));
        if (!n.IsCategory)
            reader.PassBlob([](std::span<const uint8_t>) {});
    }
}

} // namespace

int RunPackageInfoCommand(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "Usage: ambitone-tool package-info FILE\n");
        return 1;
    }
    const std::string& path = args[0];
    const bool category = IsCategoryFile(path);
    std::unique_ptr<TPackageFileSource> source;
    try {
        {
            TPackFileStream in(path, PackModeReadOnly, PackagePassword, PackageLevel, PackageGap, ToolSteadyClock());
            PrintContainerInfo(in);
        }
        source = std::make_unique<TPackageFileSource>(path, ToolSteadyClock());
    } catch (const EAmbitoneError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("Kind=%s\n", category ? "category" : "scheme");
    // The content is read as it is printed: nothing of it is held whole.
    bool headerPrinted = false;
    try {
        if (category)
            PrintCategory(*source, headerPrinted);
        else
            PrintScheme(*source, headerPrinted);
        return 0;
    } catch (const EPackageFormatError& e) {
        if (!headerPrinted) {
            try {
                PrintReadableHeader(path, category);
            } catch (const EAmbitoneError&) {
            }
        }
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const EAmbitoneError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
