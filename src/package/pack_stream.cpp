/*
 * Implements a block container over a regular file. A header holds the signature, block size,
 * level, encryption flag and check block; after a gap comes a chain of blocks, each a 16-byte
 * header and a compressed, optionally enciphered payload. TPackBaseStream does positioned reads
 * and writes on the descriptor. TPackStream maps a logical position onto blocks, decoding one
 * block at a time into a cache and collecting appended bytes in a tail until a block fills or
 * Flush writes it with the header. A file without the signature is read and written as plain
 * bytes. TPackFileStream builds a new file as a hidden temporary and renames it into place on
 * Close.
 */
#include "package/pack_stream.h"

#include "base/file_target.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

[[noreturn]] void Fail(const std::string& message) { throw EPackError(message); }

// The file system's texts end in the file name ("Cannot open file %s").
std::string Format(const char* pattern, const std::string& argument)
{
    // Drops the pattern's last two characters, the "%s", and appends the argument: "Cannot open
    // file %s" with "a.amc" gives "Cannot open file a.amc".
    std::string text(pattern);
    text.resize(text.size() - 2);
    return text + argument;
}

// Matched in Decode and in LoadHeaders' test for a container cut short.
const uint8_t Signature[4] = {'A', 'A', 'C', 'S'};

// A clock that does not move would hold the password loop forever; after
// this many reads of one unchanged time the loop gives up waiting.
constexpr int StuckClockReads = 200000;
// Each password check spins for at least this long on the clock.
constexpr int64_t PasswordWaitMs = 256;

// The longest payload a block of `unpacked` bytes may have: above what zlib
// (stored blocks of 5 bytes a 64 kB) and bzip2 (1% and 600 bytes) can give.
uint64_t MostPackedSize(uint32_t unpacked) { return uint64_t{unpacked} + unpacked / 16 + 1024; }

// A fixed pattern, byte i holding i cut to 8 bits; its CRC is stored, so LoadHeaders can tell the
// right password from what deciphering gives.
void CheckPlainBytes(uint8_t out[PackCheckBlockSize])
{
    for (size_t i = 0; i < PackCheckBlockSize; ++i)
        out[i] = static_cast<uint8_t>(i);
}

} // namespace

// Signature at 0, block size at 4, check CRC at 8, block count at 12, version at 16, level byte at
// 20 and encryption byte at 22. Byte 21 is left zero, the gap size sits unaligned at 23, and the
// check block starts at 28.
void TPackHeader::Encode(uint8_t out[PackHeaderSize]) const
{
    std::memset(out, 0, PackHeaderSize);
    std::memcpy(out, Signature, 4);
    Put32(out + 4, BlockSize);
    Put32(out + 8, CheckCrc);
    Put32(out + 12, BlockCount);
    Put32(out + 16, FormatVersion);
    out[20] = CompressionLevel;
    out[22] = Encrypted;
    Put32(out + 23, GapSize);
    std::memcpy(out + 28, CheckBlock, PackCheckBlockSize);
}

// Returns false only when the signature differs; the values are not checked here, but in
// LoadHeaders.
bool TPackHeader::Decode(const uint8_t in[PackHeaderSize])
{
    if (std::memcmp(in, Signature, 4) != 0)
        return false;
    BlockSize = Get32(in + 4);
    CheckCrc = Get32(in + 8);
    BlockCount = Get32(in + 12);
    FormatVersion = Get32(in + 16);
    CompressionLevel = in[20];
    Encrypted = in[22];
    GapSize = Get32(in + 23);
    std::memcpy(CheckBlock, in + 28, PackCheckBlockSize);
    return true;
}

// Offset is not part of the 16 bytes; LoadHeaders takes it from where the header was found.
void TPackBlockHeader::Encode(uint8_t out[PackBlockHeaderSize]) const
{
    Put32(out, PackedSize);
    Put32(out + 4, UnpackedSize);
    Put32(out + 8, BlockCrc);
    Put32(out + 12, NextOffset);
}

void TPackBlockHeader::Decode(const uint8_t in[PackBlockHeaderSize])
{
    PackedSize = Get32(in);
    UnpackedSize = Get32(in + 4);
    BlockCrc = Get32(in + 8);
    NextOffset = Get32(in + 12);
}

// Each level gives its compressor, that compressor's setting, the block size and whether it can be
// written. Levels 1, 2 and 5 write zlib; 7 to 9 are bzip2 and read only; 3, 4, 6 and anything
// above 9 are refused by LoadHeaders.
TPackLevel PackLevel(uint8_t level)
{
    switch (level) {
    case 0: return {TPackCompressor::None, 0, 1048576, true};
    case 1: return {TPackCompressor::Zlib, 1, 524288, true};
    case 2: return {TPackCompressor::Zlib, 5, 1048576, true};
    case 3: return {TPackCompressor::Unsupported, 0, 1048576, false};
    case 4: return {TPackCompressor::Unsupported, 0, 1572864, false};
    case 5: return {TPackCompressor::Zlib, 9, 1572864, true};
    case 6: return {TPackCompressor::Unsupported, 0, 524288, false};
    case 7: return {TPackCompressor::Bzip2, 2, 524288, false};
    case 8: return {TPackCompressor::Bzip2, 6, 1048576, false};
    case 9: return {TPackCompressor::Bzip2, 9, 1572864, false};
    default: return {TPackCompressor::Unsupported, 0, 1048576, false};
    }
}

// ---------------------------------------------------------------- raw file

TPackBaseStream::TPackBaseStream(const std::string& path, bool create, bool readOnly)
    : m_readOnly(readOnly), m_path(path)
{
    // A read-only open also refuses writes in WriteAt, before they reach the descriptor.
    int flags = readOnly ? O_RDONLY : O_RDWR;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    // Without waiting: a FIFO or a device under a package's name would hold
    // the open (and every read after it) until some other program wrote.
    m_fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (m_fd < 0)
        Fail(Format(create ? "Cannot create file %s" : "Cannot open file %s", path));
    // Anything other than a regular file is refused. The descriptor is closed first, because the
    // constructor throws and no destructor runs; then the blocking mode is restored for later
    // reads.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        Fail(Format("Cannot open file %s", path) + ": it is not a regular file.");
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

TPackBaseStream::~TPackBaseStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// pread may return fewer bytes than asked, so it loops. An interrupted call is retried, while the
// end of the file or an error stops it with the bytes read so far; callers compare the result with
// count.
size_t TPackBaseStream::ReadAt(uint64_t offset, void* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, static_cast<uint8_t*>(data) + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TPackBaseStream::WriteAt(uint64_t offset, const void* data, size_t count)
{
    // A read-only stream reports 0 bytes, so a caller's count check fails.
    if (m_readOnly)
        return 0;
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(m_fd, static_cast<const uint8_t*>(data) + done, count - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Taken from fstat on each call, so it includes writes made through this descriptor.
uint64_t TPackBaseStream::Size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Fail(Format("Cannot read the size of file %s", m_path));
    return static_cast<uint64_t>(st.st_size);
}

void TPackBaseStream::Truncate(uint64_t size)
{
    if (m_readOnly || ::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        Fail(Format("Cannot change the size of file %s", m_path));
}

// ---------------------------------------------------------------- engine

TPackStream::TPackStream(TPackBaseStream* base, bool create, const std::string& password, uint8_t level,
                         uint32_t gapSize, IClock& clock)
    : m_base(base), m_clock(clock)
{
    if (!m_base)
        Fail("TPackStream.Create - data stream = nil.");
    if (create)
        CreateHeader(password, level, gapSize);
    else
        LoadHeaders(password);
}

void TPackStream::CreateHeader(const std::string& password, uint8_t level, uint32_t gapSize)
{
    // Level 0 stops before any header is written, so the file holds nothing but the bytes written
    // later.
    m_level = PackLevel(level);
    if (m_level.Compressor == TPackCompressor::None) {
        // Level 0 keeps no container: the bytes go to the file as they are.
        m_plain = true;
        m_base->Truncate(0);
        return;
    }
    if (!m_level.Writable)
        Fail("TPackStream.Create - compression level " + std::to_string(level) + " cannot be written.");
    m_header.BlockSize = m_level.BlockSize;
    m_header.BlockCount = 0;
    m_header.CompressionLevel = level;
    m_header.GapSize = gapSize;
    // The CRC is taken of the plain pattern before it is enciphered; CheckPassword compares the
    // deciphered block against it.
    if (!password.empty()) {
        m_cipher = std::make_unique<TPackCipher>(password);
        m_header.Encrypted = 1;
        CheckPlainBytes(m_header.CheckBlock);
        m_header.CheckCrc = PackCrc(m_header.CheckBlock, PackCheckBlockSize);
        m_cipher->Encipher(m_header.CheckBlock, PackCheckBlockSize);
    }
    uint8_t bytes[PackHeaderSize];
    m_header.Encode(bytes);
    if (m_base->WriteAt(0, bytes, PackHeaderSize) != PackHeaderSize)
        Fail("TPackStream.Create - error writing to data stream. May be data stream in read only mode.");
    // Cuts the file to the header alone, so NextBlockOffset places the first block after it.
    m_base->Truncate(PackHeaderSize);
}

void TPackStream::LoadHeaders(const std::string& password)
{
    const uint64_t fileSize = m_base->Size();
    uint8_t bytes[PackHeaderSize];
    // Any file too short, unreadable at the start, or without the signature is treated as plain
    // bytes, not refused.
    if (fileSize < PackHeaderSize || m_base->ReadAt(0, bytes, PackHeaderSize) != PackHeaderSize ||
        !m_header.Decode(bytes)) {
        // A signature without the rest of its header is a container cut short.
        m_cutShort = fileSize >= sizeof Signature && fileSize < PackHeaderSize &&
                     m_base->ReadAt(0, bytes, sizeof Signature) == sizeof Signature &&
                     std::memcmp(bytes, Signature, sizeof Signature) == 0;
        // A 10-byte file that begins with the signature is still read as plain, but it is flagged
        // as cut short.
        m_plain = true;
        m_level = PackLevel(0);
        return;
    }
    m_level = PackLevel(m_header.CompressionLevel);
    if (m_level.Compressor == TPackCompressor::None || m_level.Compressor == TPackCompressor::Unsupported)
        Fail("TPackStream.LoadHeaders - unsupported compression level " + std::to_string(m_header.CompressionLevel) +
             ".");
    // A block size of 0 would divide by zero in Read, and the upper bound limits every buffer
    // sized from it.
    if (m_header.BlockSize == 0 || m_header.BlockSize > PackMaxBlockSize)
        Fail("TPackStream.LoadHeaders - invalid block size.");
    if (m_header.Encrypted == 1) {
        if (password.empty())
            Fail("TPackStream.LoadHeaders - no password specified.");
        m_cipher = std::make_unique<TPackCipher>(password);
        CheckPassword();
    }

    // The first block header sits past the file header and the gap.
    uint64_t offset = uint64_t{PackHeaderSize} + m_header.GapSize;
    // The reservation is capped by how many headers the file could hold, so a large BlockCount
    // alone reserves little.
    m_headers.reserve(std::min<uint64_t>(m_header.BlockCount, fileSize / PackBlockHeaderSize));
    for (uint32_t i = 0; i < m_header.BlockCount; ++i) {
        if (fileSize < offset + PackBlockHeaderSize) {
            // A cut file: the container ends with the last whole block header.
            m_cutShort = true;
            m_header.BlockCount = i;
            // A writable open repairs the file: it is cut at the last whole block header, and the
            // header is rewritten with the smaller count. A read-only open leaves the file as it
            // is.
            if (!m_base->ReadOnly()) {
                m_base->Truncate(offset);
                WriteHeader();
            }
            break;
        }
        uint8_t raw[PackBlockHeaderSize];
        if (m_base->ReadAt(offset, raw, PackBlockHeaderSize) != PackBlockHeaderSize)
            Fail(Format("Cannot read file %s", m_base->Path()));
        TPackBlockHeader block;
        block.Decode(raw);
        block.Offset = offset;
        const bool last = i + 1 == m_header.BlockCount;
        // Block i holds the bytes from i * BlockSize on, so all but the last are full.
        if (block.UnpackedSize == 0 || block.UnpackedSize > m_header.BlockSize ||
            (!last && block.UnpackedSize != m_header.BlockSize))
            Fail("TPackStream.LoadHeaders - invalid block size.");
        // No compressor makes a block much longer than its content: a larger
        // PackedSize would only size a read buffer from a number.
        if (block.PackedSize > MostPackedSize(block.UnpackedSize))
            Fail("TPackStream.LoadHeaders - invalid block size.");
        // A block at 1000 with PackedSize 500 ends at 1516. NextOffset must lie between that end
        // and the file size, so the chain moves only forward and cannot loop.
        const uint64_t payloadEnd = offset + PackBlockHeaderSize + block.PackedSize;
        if (!last) {
            if (block.NextOffset < payloadEnd || block.NextOffset > fileSize)
                Fail("TPackStream.LoadHeaders - invalid block offset.");
            offset = block.NextOffset;
        } else if (payloadEnd > fileSize) {
            // Left for LoadBlock to refuse, so that the blocks before it stay readable.
            m_cutShort = true;
        }
        m_headers.push_back(block);
    }
}

// Each round deciphers and re-enciphers a copy of the check block until PasswordWaitMs pass on the
// clock. After the loop the copy is deciphered once and its CRC compared with the stored one.
void TPackStream::CheckPassword()
{
    uint8_t check[PackCheckBlockSize];
    std::memcpy(check, m_header.CheckBlock, PackCheckBlockSize);
    // The wait makes guessing passwords slow; it is measured on the injected clock.
    const int64_t start = m_clock.SteadyMilliseconds();
    int64_t last = start;
    // Counts consecutive reads of one unchanged time and restarts when the clock moves.
    int unchanged = 0;
    for (;;) {
        m_cipher->Decipher(check, PackCheckBlockSize);
        m_cipher->Encipher(check, PackCheckBlockSize);
        const int64_t now = m_clock.SteadyMilliseconds();
        if (now - start >= PasswordWaitMs)
            break;
        if (now != last) {
            last = now;
            unchanged = 0;
        } else if (++unchanged >= StuckClockReads) {
            break;
        }
    }
    m_cipher->Decipher(check, PackCheckBlockSize);
    if (PackCrc(check, PackCheckBlockSize) != m_header.CheckCrc)
        Fail("TPackStream.LoadHeaders - invalid password.");
}

uint64_t TPackStream::DiskSize() const
{
    if (m_headers.empty())
        return 0;
    // All stored blocks but the last are full. With a block size of 524288 and 3 blocks, the last
    // holding 1000 bytes, the result is 2 * 524288 + 1000 = 1049576.
    return uint64_t{m_header.BlockSize} * (m_headers.size() - 1) + m_headers.back().UnpackedSize;
}

uint64_t TPackStream::Size() const
{
    if (m_plain)
        return m_base->Size();
    // The bytes still in the tail count toward the logical size before they are flushed.
    return DiskSize() + m_tail.size();
}

uint64_t TPackStream::NextBlockOffset() const
{
    if (m_headers.empty())
        return uint64_t{PackHeaderSize} + m_header.GapSize;
    const TPackBlockHeader& last = m_headers.back();
    // Blocks are laid end to end, so a new block starts right after the last payload.
    return last.Offset + PackBlockHeaderSize + last.PackedSize;
}

void TPackStream::LoadBlock(size_t index, std::vector<uint8_t>& out)
{
    const TPackBlockHeader& block = m_headers[index];
    const uint64_t payload = block.Offset + PackBlockHeaderSize;
    // Checked against the file before anything is allocated for it.
    if (payload + block.PackedSize > m_base->Size())
        Fail("TPackStream.LoadBlock - block data is cut short.");
    // m_work is reused as scratch for every block read or written.
    m_work.resize(block.PackedSize);
    if (m_base->ReadAt(payload, m_work.data(), block.PackedSize) != block.PackedSize)
        Fail("TPackStream.LoadBlock - block data is cut short.");
    if (m_cipher)
        m_cipher->Decipher(m_work.data(), m_work.size());
    out.resize(block.UnpackedSize);

    if (m_level.Compressor == TPackCompressor::Zlib) {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK)
            Fail("TPackStream.LoadBlock - decompression error.");
        zs.next_in = m_work.data();
        zs.avail_in = static_cast<uInt>(m_work.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&zs, Z_FINISH);
        const size_t produced = out.size() - zs.avail_out;
        // A full output before the stream ends is probed with one more byte. If inflate fills it,
        // the data decodes longer than UnpackedSize and is refused.
        if (rc != Z_STREAM_END && zs.avail_out == 0 && (rc == Z_OK || rc == Z_BUF_ERROR)) {
            // The output is full: the stream must end without one byte more.
            uint8_t extra = 0;
            zs.next_out = &extra;
            zs.avail_out = 1;
            rc = inflate(&zs, Z_FINISH);
            if (zs.avail_out == 0) {
                inflateEnd(&zs);
                Fail("TPackStream.LoadBlock - decompression error, invalid size.");
            }
        }
        inflateEnd(&zs);
        if (rc != Z_STREAM_END)
            Fail("TPackStream.LoadBlock - decompression error.");
        if (produced != block.UnpackedSize)
            Fail("TPackStream.LoadBlock - decompression error, invalid size.");
    } else {
        // produced goes in as the capacity and comes back as the count; BZ_OUTBUFF_FULL means the
        // data decodes longer than declared.
        unsigned int produced = block.UnpackedSize;
        uint8_t empty = 0;
        // An empty vector's data() may be null, so the address of a local byte is passed in its
        // place.
        int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.empty() ? &empty : out.data()), &produced,
                                            reinterpret_cast<char*>(m_work.empty() ? &empty : m_work.data()),
                                            static_cast<unsigned int>(m_work.size()), 0, 0);
        if (rc == BZ_OUTBUFF_FULL)
            Fail("TPackStream.LoadBlock - decompression error, invalid size.");
        if (rc != BZ_OK)
            Fail("TPackStream.LoadBlock - decompression error.");
        if (produced != block.UnpackedSize)
            Fail("TPackStream.LoadBlock - decompression error, invalid size.");
    }
    // The CRC over the decoded bytes catches a payload that decodes but is wrong, such as one read
    // with another cipher.
    if (PackCrc(out.data(), out.size()) != block.BlockCrc)
        Fail("TPackStream.LoadBlock - decompression crc error.");
}

const uint8_t* TPackStream::BlockContent(size_t index, size_t& size)
{
    // An index past the stored blocks is the block still being filled, the tail.
    if (index >= m_headers.size()) {
        size = m_tail.size();
        return m_tail.data();
    }
    if (m_cachedIndex != index) {
        // Marked empty before the load, so a LoadBlock that throws leaves no cache claimed for a
        // block it never held.
        m_cachedIndex = SIZE_MAX;
        LoadBlock(index, m_cache);
        m_cachedIndex = index;
    }
    size = m_cache.size();
    return m_cache.data();
}

size_t TPackStream::Read(void* data, size_t count)
{
    if (m_plain) {
        const size_t n = m_base->ReadAt(m_position, data, count);
        m_position += n;
        return n;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    const uint64_t size = Size();
    size_t done = 0;
    while (done < count && m_position < size) {
        // With a block size of 524288, position 600000 falls in block 1 at offset 75712.
        const size_t index = static_cast<size_t>(m_position / m_header.BlockSize);
        const size_t offset = static_cast<size_t>(m_position % m_header.BlockSize);
        size_t blockSize = 0;
        const uint8_t* content = BlockContent(index, blockSize);
        const size_t n = std::min(blockSize - offset, count - done);
        std::memcpy(out + done, content + offset, n);
        done += n;
        m_position += n;
    }
    return done;
}

void TPackStream::RequireWritable(const char* message) const
{
    if (m_base->ReadOnly())
        Fail(message);
}

void TPackStream::PrepareBufferForWriting(const uint8_t* content, size_t size, std::vector<uint8_t>& out,
                                          TPackBlockHeader& header)
{
    // Every writable container level uses zlib, so compress2 with the level's setting is the only
    // compressor here. The block header's 16 bytes are left free at the front of out.
    uLongf packed = compressBound(static_cast<uLong>(size));
    out.resize(PackBlockHeaderSize + packed);
    if (compress2(out.data() + PackBlockHeaderSize, &packed, content, static_cast<uLong>(size), m_level.Setting) !=
            Z_OK ||
        packed == 0)
        Fail("TPackStream.PrepareBufferForWriting - compression error in PrepareBuffer.");
    out.resize(PackBlockHeaderSize + packed);
    if (m_cipher)
        m_cipher->Encipher(out.data() + PackBlockHeaderSize, packed);
    // The header fields are filled but not encoded; WriteBlock encodes them once NextOffset is
    // known.
    header.PackedSize = static_cast<uint32_t>(packed);
    header.UnpackedSize = static_cast<uint32_t>(size);
    header.BlockCrc = PackCrc(content, size);
}

void TPackStream::WriteBlock(const uint8_t* content, size_t size)
{
    TPackBlockHeader header;
    header.Offset = NextBlockOffset();
    PrepareBufferForWriting(content, size, m_work, header);
    const uint64_t end = header.Offset + PackBlockHeaderSize + header.PackedSize;
    // NextOffset is 32-bit: a container cannot reach past 4 GB.
    if (end > UINT32_MAX)
        Fail("TPackStream.PrepareBufferForWriting - the container would exceed 4 GB.");
    header.NextOffset = static_cast<uint32_t>(end);
    header.Encode(m_work.data());
    // Header and payload go out in one write, from m_work.
    if (m_base->WriteAt(header.Offset, m_work.data(), m_work.size()) != m_work.size())
        Fail(Format("Cannot write file %s", m_base->Path()));
    m_headers.push_back(header);
}

void TPackStream::OpenTailForAppend()
{
    // On a file loaded with a partial last block, that block is decoded into the tail and its
    // header dropped. The next write extends it, and Flush rewrites it at the same offset, because
    // NextBlockOffset now ends at the previous block.
    if (!m_tail.empty() || m_headers.empty() || m_headers.back().UnpackedSize == m_header.BlockSize)
        return;
    // The last block on disk is partial: it becomes the block being filled.
    const size_t last = m_headers.size() - 1;
    size_t size = 0;
    const uint8_t* content = BlockContent(last, size);
    m_tail.assign(content, content + size);
    m_headers.pop_back();
    m_cachedIndex = SIZE_MAX;
    m_dirty = true;
}

size_t TPackStream::Write(const void* data, size_t count)
{
    if (count == 0)
        return 0;
    RequireWritable("TPackCompressedStream.Write - file is in read only mode.");
    if (m_plain) {
        const size_t n = m_base->WriteAt(m_position, data, count);
        m_position += n;
        if (n != count)
            Fail(Format("Cannot write file %s", m_base->Path()));
        return n;
    }
    if (!m_level.Writable)
        Fail("TPackCompressedStream.Write - compression level " + std::to_string(m_header.CompressionLevel) +
             " cannot be written.");
    // A container is appended to only, so the position must be at the logical end.
    if (m_position != Size())
        Fail("TPackCompressedStream.Write - writing is supported at the end of the stream only.");
    OpenTailForAppend();
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const size_t blockSize = m_header.BlockSize;
    size_t done = 0;
    while (done < count) {
        // Whole blocks bypass the tail. With a block size of 524288, an empty tail and a write of
        // 1200000 bytes, two blocks are written straight, and 151424 bytes stay in the tail.
        if (m_tail.empty() && count - done >= blockSize) {
            // A whole block straight from the caller's buffer.
            WriteBlock(in + done, blockSize);
            done += blockSize;
            continue;
        }
        const size_t n = std::min(blockSize - m_tail.size(), count - done);
        m_tail.insert(m_tail.end(), in + done, in + done + n);
        done += n;
        if (m_tail.size() == blockSize) {
            WriteBlock(m_tail.data(), m_tail.size());
            m_tail.clear();
        }
    }
    m_dirty = true;
    m_position += count;
    return count;
}

void TPackStream::SetSize(uint64_t size)
{
    RequireWritable("TPackCompressedStream.SetSize - file is in read only mode.");
    if (m_plain) {
        m_base->Truncate(size);
        return;
    }
    const uint64_t current = Size();
    if (size > current) {
        // Growing appends zeros through Write at the end, one block at a time at most, then
        // restores the caller's position.
        const uint64_t position = m_position;
        m_position = current;
        std::vector<uint8_t> zeros(std::min<uint64_t>(size - current, m_header.BlockSize));
        while (m_position < size)
            Write(zeros.data(), static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - m_position)));
        m_position = position;
        return;
    }
    if (size == current)
        return;
    const uint64_t disk = DiskSize();
    // A size within the tail only trims it. Below the stored blocks, the block holding the new end
    // is decoded, its first bytes become the tail and the later headers are dropped. With a block
    // size of 100, 3 blocks and size 150, block 1's first 50 bytes become the tail and one header
    // remains.
    if (size >= disk) {
        m_tail.resize(static_cast<size_t>(size - disk));
    } else {
        const size_t index = static_cast<size_t>(size / m_header.BlockSize);
        const size_t keep = static_cast<size_t>(size % m_header.BlockSize);
        size_t blockSize = 0;
        const uint8_t* content = BlockContent(index, blockSize);
        m_tail.assign(content, content + keep);
        m_headers.resize(index);
        m_cachedIndex = SIZE_MAX;
    }
    m_dirty = true;
}

void TPackStream::WriteHeader()
{
    uint8_t bytes[PackHeaderSize];
    m_header.Encode(bytes);
    if (m_base->WriteAt(0, bytes, PackHeaderSize) != PackHeaderSize)
        Fail(Format("Cannot write file %s", m_base->Path()));
}

// Writes the tail as the last block, rewrites the header with the block count and cuts the file at
// the end of the last block.
void TPackStream::Flush()
{
    if (m_plain || !m_dirty)
        return;
    if (!m_tail.empty()) {
        WriteBlock(m_tail.data(), m_tail.size());
        // Kept decoded, so that reading or appending needs no decode.
        m_cache.swap(m_tail);
        m_tail.clear();
        m_cachedIndex = m_headers.size() - 1;
    }
    m_header.BlockCount = static_cast<uint32_t>(m_headers.size());
    WriteHeader();
    // Bytes left by a longer earlier version of the last block are cut off.
    m_base->Truncate(m_headers.empty() ? PackHeaderSize : NextBlockOffset());
    m_dirty = false;
}

// ---------------------------------------------------------------- file stream

TPackFileStream::TPackFileStream(const std::string& fileName, uint16_t mode, const std::string& password,
                                 uint8_t level, uint32_t gapSize, IClock& clock)
    : m_fileName(fileName), m_readOnly((mode & 3) == 0)
{
    // Only the exact create mode makes a new file; the read-only flag comes from the mode's two
    // low bits being zero.
    const bool create = mode == PackModeCreate;
    if (create) {
        // A new file is built beside the target and renamed over it when
        // complete, so that a failed export never leaves half a package.
        // A chosen name that is a symbolic link keeps the link: the file it
        // points to is the one replaced.
        const std::filesystem::path target = WriteTarget(fileName);
        m_fileName = target.string();
        std::filesystem::path dir = target.parent_path();
        std::string hidden = ".";
        hidden += target.filename().string();
        hidden += ".XXXXXX";
        std::string pattern = (dir / hidden).string();
        // The hidden temporary is made in the target's folder, so the final rename stays on one
        // file system; "out.amc" gets a name such as ".out.amc." followed by six generated
        // characters.
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            Fail(Format("Cannot create file %s", fileName));
        // mkstemp makes the file 0600; it takes the replaced file's bits, or
        // those the user's umask gives a new file.
        ::fchmod(fd, NewFileMode(target));
        ::close(fd);
        m_tempName = pattern;
        try {
            // The temporary is reopened with truncation for the container. If the header cannot be
            // written, the temporary is removed and the error passed on.
            m_base = std::make_unique<TPackBaseStream>(m_tempName, true, false);
            m_stream = std::make_unique<TPackStream>(m_base.get(), true, password, level, gapSize, clock);
        } catch (...) {
            m_base.reset();
            ::unlink(m_tempName.c_str());
            throw;
        }
        return;
    }
    // An existing file is opened in place with no temporary, so block writes change it directly.
    m_base = std::make_unique<TPackBaseStream>(fileName, false, m_readOnly);
    m_stream = std::make_unique<TPackStream>(m_base.get(), false, password, level, gapSize, clock);
}

TPackFileStream::~TPackFileStream()
{
    try {
        // Close does nothing after an earlier Close or Discard.
        Close();
    } catch (...) {
        // Freeing cannot report; Close has removed an unfinished new file.
    }
}

size_t TPackFileStream::Write(const void* data, size_t count)
{
    // After Close the file is complete and renamed; nothing may change it unseen.
    if (m_closed && count > 0)
        Fail("TPackCompressedStream.Write - the stream is closed.");
    return m_stream->Write(data, count);
}

size_t TPackFileStream::Read(void* data, size_t count) { return m_stream->Read(data, count); }

void TPackFileStream::CopyTo(const std::function<void(const uint8_t*, size_t)>& sink)
{
    const uint64_t position = m_stream->Position();
    // A plain file is copied in pieces of level 0's block size, and a container in pieces of its
    // own block size.
    const size_t piece = m_stream->IsPlain() ? PackLevel(0).BlockSize : m_stream->Header().BlockSize;
    std::vector<uint8_t> buffer(piece);
    m_stream->Seek(0);
    try {
        for (;;) {
            const size_t n = m_stream->Read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            sink(buffer.data(), n);
        }
    } catch (...) {
        // The caller's position comes back even when the sink or a read throws.
        m_stream->Seek(position);
        throw;
    }
    m_stream->Seek(position);
}

void TPackFileStream::CopyTo(TPackFileStream& target)
{
    CopyTo([&target](const uint8_t* data, size_t size) { target.Write(data, size); });
}

void TPackFileStream::LoadFromStream(TPackFileStream& source)
{
    if (m_readOnly)
        Fail("TPackCompressedStream.LoadFromStream - file is in read only mode.");
    // The stream is emptied, then the source's whole content is appended through CopyTo.
    m_stream->SetSize(0);
    m_stream->Seek(0);
    source.CopyTo(*this);
}

void TPackFileStream::Close()
{
    if (m_closed)
        return;
    // Set first, so repeated calls and the destructor do nothing even after a failure.
    m_closed = true;
    try {
        if (!m_readOnly)
            m_stream->Flush();
        if (!m_tempName.empty()) {
            // On disk, with its folder's record of it, before it counts as written.
            if (const int error = ReplaceDurably(m_base->Descriptor(), m_tempName, m_fileName); error != 0)
                Fail(Format("Cannot create file %s", m_fileName) + ": " + std::strerror(error));
            m_tempName.clear();
        }
    } catch (...) {
        // A failed flush or rename removes the temporary, so no half-written package remains.
        if (!m_tempName.empty())
            ::unlink(m_tempName.c_str());
        m_tempName.clear();
        throw;
    }
}

void TPackFileStream::Discard()
{
    if (m_closed)
        return;
    // Marked closed without a flush, so the destructor's Close does nothing; a new file's
    // temporary is removed.
    m_closed = true;
    if (!m_tempName.empty()) {
        ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }
}
