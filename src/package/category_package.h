#pragma once
// The content of a category package (.amc): NodeTotal (int32: the nodes
// under the exported category at all depths, the category not counted),
// then the node records depth first, each parent before its children and
// siblings in tree order. A sample's record is followed by its Sound blob
// (BlobSize bytes); a category's by its ChildCount children.
//
// Node record (260 bytes): NodeName (short string), padding (1), ChildCount
// (int32 at 252), BlobSize (int32 at 256: -1 for a category).

#include "package/package_content.h"
#include "package/pack_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

constexpr size_t CategoryNodeRecordSize = 260;
// Deeper nesting than this is refused as damage, so that neither the reader
// nor a tree built from it recurses without bound.
constexpr int CategoryMaxDepth = 256;
// The most nodes a category package holds under its category: no more are
// written, and a reader refuses the first node beyond them.
constexpr int32_t CategoryMaxNodes = 100000;
// The EPackageLimitError for a category of `nodes` nodes, above CategoryMaxNodes.
[[noreturn]] void RefuseCategoryNodes(int64_t nodes);

void EncodeCategoryNode(const std::string& name, int32_t childCount, int32_t blobSize,
                        uint8_t out[CategoryNodeRecordSize]);

struct TCategoryPackageNode {
    std::string Name;      // UTF-8
    bool IsCategory = true; // BlobSize -1
    int32_t ChildCount = 0;
    int Parent = -1; // index in Nodes of the parent, -1 for the exported category
    int Depth = 0;   // 0 for the exported category
    // A sample's blob: a view into the content.
    std::span<const uint8_t> Blob;
};

struct TCategoryPackage {
    int32_t NodeTotal = 0;
    // Depth first, as in the file; Nodes[0] is the exported category.
    std::vector<TCategoryPackageNode> Nodes;
};

// Reads a content front to back without recursion, checking each record as
// it comes: BlobSize not below -1, a sample with no children and its blob
// held in full by what the content declares, ChildCount not negative and
// never more children than the bytes left can hold, nesting at most
// CategoryMaxDepth, the first record a category, at most CategoryMaxNodes
// nodes under it (EPackageLimitError). NodeTotal is kept as written (it only
// sizes progress). Raises
// EPackageFormatError on what fails a check and EPackError on what the
// source cannot deliver.
class TCategoryPackageReader {
public:
    // Reads NodeTotal.
    explicit TCategoryPackageReader(IPackageSource& source);
    int32_t NodeTotal() const { return m_nodeTotal; }
    uint64_t ContentSize() const { return m_source.Size(); }
    // The next node depth first, its Blob empty; false after the exported
    // category's last node. A sample's blob not passed on is skipped.
    bool NextNode(TCategoryPackageNode& node);
    // The node last read: its index and, for a sample, its blob's length.
    int Index() const { return m_index; }
    uint32_t BlobSize() const { return m_blobSize; }
    // The last sample's blob to the sink, in pieces, once.
    void PassBlob(const TPieceSink& sink);

private:
    struct TOpenCategory {
        int Index;
        int32_t ChildrenLeft;
    };
    IPackageSource& m_source;
    int32_t m_nodeTotal = 0;
    int m_index = -1;
    uint32_t m_blobSize = 0;
    bool m_blobPending = false;
    // The categories whose children are still to come, innermost last.
    std::vector<TOpenCategory> m_open;
};

// A whole content read by TCategoryPackageReader; blobs are views into
// `content`.
TCategoryPackage ParseCategoryPackage(std::span<const uint8_t> content);

// Writes a category package into a new container on `path`; nothing is at
// `path` until Close has succeeded, and a writer freed without Close leaves
// no file.
class TCategoryPackageWriter {
public:
    explicit TCategoryPackageWriter(const std::string& path, IClock& clock = DefaultClock());
    ~TCategoryPackageWriter();
    TCategoryPackageWriter(const TCategoryPackageWriter&) = delete;
    TCategoryPackageWriter& operator=(const TCategoryPackageWriter&) = delete;

    void WriteNodeTotal(int32_t nodeTotal);
    // A category: blob empty and isCategory true (BlobSize -1); a sample:
    // the blob follows the record (childCount 0).
    void WriteNode(const std::string& name, int32_t childCount, bool isCategory, std::span<const uint8_t> blob = {});
    // A sample whose blob of blobSize bytes `blob` hands to its sink in
    // pieces.
    void WriteSample(const std::string& name, uint32_t blobSize, const std::function<void(const TPieceSink&)>& blob);
    void Close();

private:
    void WriteRecord(const std::string& name, int32_t childCount, bool isCategory, uint32_t blobSize,
                     const std::function<void(const TPieceSink&)>& blob);

    std::unique_ptr<TPackFileStream> m_file;
    bool m_totalWritten = false;
    bool m_rootWritten = false;
    // Per open category, outermost first: the children still to be written.
    std::vector<int32_t> m_childrenLeft;
};
