#pragma once
// The blocks of a scheme package's trailer (layout in scheme_package.h): the
// one list the reader and the writer both walk. A new settings group is a
// field of TSchemeTrailer and one entry of the list.

#include "package/scheme_package.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

[[noreturn]] void RefuseSchemePackage(const std::string& message);

// A block's body as it is read, never past its length.
class TBlockBody {
public:
    TBlockBody(IPackageSource& source, uint64_t length, std::string what)
        : m_source(source), m_left(length), m_what(std::move(what))
    {
    }
    uint64_t Left() const { return m_left; }
    const std::string& What() const { return m_what; }
    // Exactly `count` bytes; a body shorter than that is damage.
    void Read(uint8_t* out, size_t count);

private:
    IPackageSource& m_source;
    uint64_t m_left;
    std::string m_what;
};

struct TTrailerBlock {
    const char* Tag;  // an old block's magic, or the tag after the marker
    bool Old;         // opened by its magic alone, its length implied
    uint32_t Version; // the one this program reads and writes
    const char* What; // the block's contents, as a message names them
    // The body; empty when the package has nothing for the block. The takes
    // block's take images follow its body and are not part of it.
    std::vector<uint8_t> (*Encode)(const TSchemeTrailer& trailer);
    // Reads the body into the trailer; an old block's body runs to the end
    // of the content. The take images are left for the reader to pass on.
    void (*Decode)(TBlockBody& body, TSchemeTrailer& trailer);
};

// In the order they are written.
std::span<const TTrailerBlock> SchemeTrailerBlocks();
// The block's opening (magic and version, or the marker's header for a body
// of `length` bytes) followed by `body`.
std::vector<uint8_t> FramedBlock(const TTrailerBlock& block, const std::vector<uint8_t>& body, uint64_t length);
// A take image's 256-byte record.
void EncodeTakeImageRecord(const std::string& sampleName, uint32_t waveSize,
                           uint8_t out[SchemeTakeImageRecordSize]);
