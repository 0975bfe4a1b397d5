// The blocks after a scheme package's last image: packages without takes
// keep the bytes of before, takes and their settings come back, an older
// reader still reads a new package, and damaged or oversized blocks are
// refused while unknown ones are stepped over.
#include "container_fixtures.h"

#include "package/package_content.h"
#include "package/scheme_package.h"
#include "support/row_variation_sample.h"

namespace {

using TTrailerTest = TContainerTest;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

TSchemePackageEntry Entry(const std::string& name, std::span<const uint8_t> image)
{
    TSchemePackageEntry e;
    e.SampleName = name;
    e.Freq = 40;
    e.CoordX = 1.5f;
    e.CoordZ = -2;
    e.Repeat = 3;
    e.Image = image;
    return e;
}

// Written by the program before takes existed: these digests of the content
// were taken from its writer, so that a package without takes or take
// settings stays the same bytes.
TEST_F(TTrailerTest, APackageWithoutTakesIsTheBytesOfBefore)
{
    const std::vector<uint8_t> rain = WaveLikeBytes(5000, 3), wind = WaveLikeBytes(3000, 4);
    const struct {
        const char* Name;
        bool Varied;
        TSchemeSettings Settings;
        uint64_t Digest;
    } cases[] = {
        {"plain", false, {}, 0x8ab58c91f58679cd},
        {"varied", true, {}, 0x3535d1994150bf6},
        {"settings", false, {TRoom::Cave, 1500, 2500}, 0xda4c1ec54f3f7ee7},
        {"both", true, {TRoom::Hall, 0, 800}, 0x9a9082d6c251236f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TSchemePackageWriter w(Path("p.amx"), m_clock);
            w.WriteHeader({"Nuit", 2, 90});
            TSchemePackageEntry second = Entry("wind", wind);
            if (c.Varied)
                second.Variation = SomeVariation();
            w.WriteEntry(Entry("rain", rain));
            w.WriteEntry(second);
            w.SetSettings(c.Settings);
            w.Close();
        }
        const std::vector<uint8_t> content = ReadPackageContent(Path("p.amx"), m_clock);
        EXPECT_EQ(Fnv1a(content), c.Digest);
    }
}

} // namespace
