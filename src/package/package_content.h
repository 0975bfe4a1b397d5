#pragma once
// What scheme packages (.amx) and category packages (.amc) have in common:
// the container they travel in, and the short strings of their records.
//
// A package is the logical content of a container (pack_stream.h) created
// with mode 0xFFFF, the password "Quorlentix", level 2 and gap 0, and read
// with mode 0 and the same password. Integers are little-endian.

#include "base/clock.h"
#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TPackFileStream;

// The content does not hold what its sizes and counts claim (or a field
// holds a value no writer gives).
class EPackageFormatError : public EAmbitoneError {
public:
    using EAmbitoneError::EAmbitoneError;
};

// A package that holds more than the program keeps of its kind (rows of a
// scheme, nodes of a category): refused by its count before anything of it
// is added, so that its cost is bounded by the limit and not by what it
// declares. No damage: the message names the count and the limit.
class EPackageLimitError : public EPackageFormatError {
public:
    using EPackageFormatError::EPackageFormatError;
};

constexpr const char* PackagePassword = "Quorlentix";
constexpr uint8_t PackageLevel = 2;
constexpr uint32_t PackageGap = 0;

// A short string field: one length byte L (0 to 250) and L characters of the
// single-byte code page (Windows-1252), in 251 bytes.
constexpr size_t ShortStringField = 251;
constexpr size_t ShortStringMax = 250;
// UTF-8 text into a field: each character in Windows-1252, '?' for one it
// cannot hold, cut to 250 characters; the rest of the field is zeros.
void WriteShortString(uint8_t* field, const std::string& utf8);
// A field back to UTF-8. A length byte above 250 raises EPackageFormatError.
std::string ReadShortString(const uint8_t* field);

// Receives a run of content bytes in pieces, in order; a piece is valid only
// during the call.
using TPieceSink = std::function<void(std::span<const uint8_t> piece)>;

// A package's content read once, front to back: records into buffers, and
// images passed on in pieces, so that nothing needs the content whole.
class IPackageSource {
public:
    virtual ~IPackageSource() = default;
    // The content's length as declared: a container's headers, a plain
    // file's size. Readers check every count against it before reading.
    virtual uint64_t Size() const = 0;
    virtual uint64_t Position() const = 0;
    uint64_t Left() const { return Size() - Position(); }
    // Exactly `count` bytes (count <= Left()); raises EPackError when the
    // content ends short of what it declared.
    virtual void Read(uint8_t* out, size_t count) = 0;
    // The next `count` bytes (count <= Left()) to the sink, in pieces of at
    // most a container block.
    virtual void Pass(uint64_t count, const TPieceSink& sink) = 0;
};

// A content already in memory; Pass hands it on as one piece, a view into it.
class TSpanSource : public IPackageSource {
public:
    explicit TSpanSource(std::span<const uint8_t> content) : m_content(content) {}
    uint64_t Size() const override { return m_content.size(); }
    uint64_t Position() const override { return m_at; }
    void Read(uint8_t* out, size_t count) override;
    void Pass(uint64_t count, const TPieceSink& sink) override;

private:
    std::span<const uint8_t> m_content;
    size_t m_at = 0;
};

// A package file opened read-only. Raises EPackError as the container does
// (wrong password, damaged block when reached) and for a container that is
// cut short; a file that is not a container is its own content.
class TPackageFileSource : public IPackageSource {
public:
    explicit TPackageFileSource(const std::string& path, IClock& clock = DefaultClock());
    ~TPackageFileSource() override;
    // Back to the start, to read the content once more.
    void Rewind();
    uint64_t Size() const override;
    uint64_t Position() const override;
    void Read(uint8_t* out, size_t count) override;
    void Pass(uint64_t count, const TPieceSink& sink) override;

private:
    std::string m_path;
    std::unique_ptr<TPackFileStream> m_stream;
    std::vector<uint8_t> m_piece;
};

// The whole content of a package file, read in one pass. Raises EPackError
// for the container's own failures (wrong password, damaged block) and for
// a container whose blocks are cut short; a file that is not a container is
// its own content (the plain fallback).
std::vector<uint8_t> ReadPackageContent(const std::string& path, IClock& clock = DefaultClock());
