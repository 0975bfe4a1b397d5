/*
 * Reads and writes a category package's node tree as a flat depth-first run of fixed-size records,
 * each sample record followed by its blob. The reader returns one record per NextNode call and
 * keeps the categories still owed children on a stack of (index, children left). A sample's blob
 * stays in the source until PassBlob hands it on or the next NextNode skips it.
 * ParseCategoryPackage drives the reader over content held in memory and keeps blob views into it.
 * The writer repeats the reader's checks with its own stack of counts, and needs WriteNodeTotal
 * before any node and Close after the last.
 */
#include "package/category_package.h"

#include "package/package_fields.h"

#include <cstring>

using namespace PackageFields;

namespace {

// Every format refusal from this file carries the same prefix, so a caller's message names the
// package kind.
[[noreturn]] void Refuse(const std::string& message) { throw EPackageFormatError("Category package: " + message); }

} // namespace

// The reader and the writer both raise the node limit through this, so its message reads the same
// on import and export.
void RefuseCategoryNodes(int64_t nodes)
{
    throw EPackageLimitError("The package holds " + std::to_string(nodes) +
                             " samples and categories; a category package holds at most " +
                             std::to_string(CategoryMaxNodes) + ".");
}

void EncodeCategoryNode(const std::string& name, int32_t childCount, int32_t blobSize,
                        uint8_t out[CategoryNodeRecordSize])
{
    // Zeroing first leaves the padding and every byte WriteShortString does not write as zero.
    std::memset(out, 0, CategoryNodeRecordSize);
    WriteShortString(out, name);
    // Name and padding fill bytes 0 to 251, ChildCount sits at 252 and BlobSize at 256, 260 bytes
    // in all.
    PutI32(out + 252, childCount);
    PutI32(out + 256, blobSize);
}

TCategoryPackageReader::TCategoryPackageReader(IPackageSource& source) : m_source(source)
{
    // Refused before any read; a 3-byte content is reported with its size rather than as a failed
    // read.
    if (source.Size() < 4)
        Refuse("the content is " + std::to_string(source.Size()) + " bytes; NodeTotal alone needs 4.");
    uint8_t bytes[4];
    source.Read(bytes, sizeof bytes);
    m_nodeTotal = GetI32(bytes);
}

bool TCategoryPackageReader::NextNode(TCategoryPackageNode& node)
{
    // A blob the caller never took still lies in the source ahead of the next record; passing it
    // to a sink that drops it moves the source past it.
    if (m_blobPending)
        PassBlob([](std::span<const uint8_t>) {});
    // Once the root has been read, an empty stack means every announced child has come, so the
    // tree ends here even if bytes remain. A root with ChildCount 0 is pushed and popped on the
    // same call, so the next call returns false.
    if (m_index >= 0 && m_open.empty())
        return false;
    // Indexes count from 0 for the exported category, so index is also the number of nodes read
    // under it. With the limit at 100000, index 100000 is read and index 100001 is refused.
    const int index = m_index + 1;
    // NodeTotal only sizes progress: the nodes themselves are counted.
    if (index > CategoryMaxNodes)
        RefuseCategoryNodes(index);
    const std::string what = "node " + std::to_string(index);
    // Checked before reading, so a truncated content gives a format error that names the node.
    if (m_source.Left() < CategoryNodeRecordSize)
        Refuse(what + " is cut short in its record.");
    uint8_t record[CategoryNodeRecordSize];
    m_source.Read(record, sizeof record);
    m_index = index;

    // Cleared so that the previous node's Parent, Depth and Blob do not carry over; the root keeps
    // Parent -1 and Depth 0.
    node = TCategoryPackageNode{};
    try {
        node.Name = ReadShortString(record);
    } catch (const EPackageFormatError& e) {
        Refuse(what + " NodeName: " + e.Message());
    }
    node.ChildCount = GetI32(record + 252);
    const int32_t blobSize = GetI32(record + 256);
    // The parent is the innermost open category and the depth is the number of open categories.
    // The parent's count drops before this node may be pushed.
    if (!m_open.empty()) {
        node.Parent = m_open.back().Index;
        node.Depth = static_cast<int>(m_open.size());
        --m_open.back().ChildrenLeft;
    }
    if (node.Depth > CategoryMaxDepth)
        Refuse(what + " is nested deeper than " + std::to_string(CategoryMaxDepth) + " levels.");
    if (blobSize < -1)
        Refuse(what + " has BlobSize " + std::to_string(blobSize) + ".");
    if (node.ChildCount < 0)
        Refuse(what + " has a negative ChildCount (" + std::to_string(node.ChildCount) + ").");
    // Values below -1 were refused above, so only -1 marks a category; any BlobSize of 0 or more,
    // 0 included, is a sample.
    node.IsCategory = blobSize == -1;
    if (index == 0 && !node.IsCategory)
        Refuse("the first node is a sample; the exported node must be a category.");
    if (!node.IsCategory) {
        if (node.ChildCount != 0)
            Refuse(what + " is a sample with " + std::to_string(node.ChildCount) + " children.");
        // blobSize is not negative here, so the widening keeps its value.
        if (uint64_t(blobSize) > m_source.Left())
            Refuse(what + "'s blob of " + std::to_string(blobSize) + " bytes is cut short (" +
                   std::to_string(m_source.Left()) + " bytes left).");
        m_blobSize = static_cast<uint32_t>(blobSize);
        m_blobPending = true;
    } else if (uint64_t(node.ChildCount) * CategoryNodeRecordSize > m_source.Left()) {
        Refuse(what + " announces " + std::to_string(node.ChildCount) + " children; the " +
               std::to_string(m_source.Left()) + " bytes left hold fewer records.");
    }
    // A category with ChildCount 0 is pushed too, and the loop below pops it at once.
    if (node.IsCategory)
        m_open.push_back({index, node.ChildCount});
    // Pops cascade through parents whose counts reach zero. With root(1), A(1) and a sample:
    // reading A brings the root to 0 and pushes A(1). Reading the sample brings A to 0, then A and
    // the root are popped, and the next call returns false.
    while (!m_open.empty() && m_open.back().ChildrenLeft == 0)
        m_open.pop_back();
    return true;
}

void TCategoryPackageReader::PassBlob(const TPieceSink& sink)
{
    if (!m_blobPending)
        throw EPackageFormatError("Category package: a sample's blob is read once, after its record.");
    // Cleared before the pass, so a second call for the same sample is refused.
    m_blobPending = false;
    m_source.Pass(m_blobSize, sink);
}

TCategoryPackage ParseCategoryPackage(std::span<const uint8_t> content)
{
    // The nodes' blobs are views into content, so content must outlive the returned package.
    TSpanSource source(content);
    TCategoryPackageReader reader(source);
    TCategoryPackage package;
    package.NodeTotal = reader.NodeTotal();
    TCategoryPackageNode node;
    while (reader.NextNode(node)) {
        // Categories keep the empty Blob set by NextNode; a sample's view is stored before the
        // node is moved into the list.
        if (!node.IsCategory)
            reader.PassBlob([&node](std::span<const uint8_t> blob) { node.Blob = blob; });
        package.Nodes.push_back(std::move(node));
    }
    return package;
}

// The container is opened in create mode with the package's fixed password, level and gap.
TCategoryPackageWriter::TCategoryPackageWriter(const std::string& path, IClock& clock)
    : m_file(std::make_unique<TPackFileStream>(path, PackModeCreate, PackagePassword, PackageLevel, PackageGap, clock))
{
}

TCategoryPackageWriter::~TCategoryPackageWriter()
{
    // After a successful Close this does nothing; otherwise the unfinished
    // file must not be renamed into place by the stream's own closing.
    if (m_file)
        m_file->Discard();
}

void TCategoryPackageWriter::WriteNodeTotal(int32_t nodeTotal)
{
    // The reader uses NodeTotal only for progress, so only its upper bound is checked and it need
    // not match the nodes written.
    if (m_totalWritten)
        Refuse("NodeTotal is written once, before the nodes.");
    if (nodeTotal > CategoryMaxNodes)
        RefuseCategoryNodes(nodeTotal);
    uint8_t bytes[4];
    PutI32(bytes, nodeTotal);
    m_file->Write(bytes, sizeof bytes);
    m_totalWritten = true;
}

void TCategoryPackageWriter::WriteNode(const std::string& name, int32_t childCount, bool isCategory,
                                       std::span<const uint8_t> blob)
{
    // A span blob is wrapped as a one-piece producer, so both entry points share WriteRecord's
    // checks.
    if (isCategory && !blob.empty())
        Refuse("the category " + name + " cannot have a blob.");
    // BlobSize is stored as an int32 with -1 kept for categories, so no larger blob can be
    // recorded.
    if (blob.size() > size_t{INT32_MAX})
        Refuse("the blob of " + name + " is too large.");
    WriteRecord(name, childCount, isCategory, static_cast<uint32_t>(blob.size()),
                [&blob](const TPieceSink& sink) { sink(blob); });
}

void TCategoryPackageWriter::WriteSample(const std::string& name, uint32_t blobSize,
                                         const std::function<void(const TPieceSink&)>& blob)
{
    // The count of bytes the producer delivers is checked against blobSize in WriteRecord.
    WriteRecord(name, 0, false, blobSize, blob);
}

void TCategoryPackageWriter::WriteRecord(const std::string& name, int32_t childCount, bool isCategory,
                                         uint32_t blobSize, const std::function<void(const TPieceSink&)>& blob)
{
    // Every reader walks the tree by the counts; a node they would refuse or
    // never reach is refused here instead.
    if (!m_totalWritten)
        Refuse("NodeTotal comes before the nodes.");
    // With the root written and no category open, the reader would stop before this node.
    if (m_rootWritten && m_childrenLeft.empty())
        Refuse(name + " comes after the exported category's last node.");
    if (!m_rootWritten && !isCategory)
        Refuse("the exported node " + name + " must be a category.");
    if (childCount < 0)
        Refuse(name + " cannot have a negative ChildCount.");
    if (!isCategory && childCount != 0)
        Refuse("the sample " + name + " cannot have children.");
    if (blobSize > uint32_t{INT32_MAX})
        Refuse("the blob of " + name + " is too large.");
    // The stack's size is the depth this node gets, matching the reader's Depth: 256 open
    // categories are allowed, and a 257th level is refused.
    if (m_childrenLeft.size() > size_t{CategoryMaxDepth})
        Refuse(name + " is nested deeper than " + std::to_string(CategoryMaxDepth) + " levels.");

    uint8_t record[CategoryNodeRecordSize];
    // The record goes out before the blob, so the reader finds the blob straight after it.
    EncodeCategoryNode(name, childCount, isCategory ? -1 : static_cast<int32_t>(blobSize), record);
    m_file->Write(record, sizeof record);
    if (!isCategory) {
        uint64_t written = 0;
        // Each piece is counted before it is written. With blobSize 10 and pieces of 6 and 6, the
        // second brings the count to 12 and is refused, so only 6 bytes reach the file.
        blob([&](std::span<const uint8_t> piece) {
            written += piece.size();
            if (written > blobSize)
                Refuse("the blob of " + name + " outgrew its BlobSize.");
            m_file->Write(piece.data(), piece.size());
        });
        // Freed without Close, the unfinished file is discarded.
        if (written != blobSize)
            Refuse("the blob of " + name + " fell short of its BlobSize.");
    }

    // The same stack steps as the reader: the parent's count drops, a category is pushed, and
    // finished categories are popped.
    m_rootWritten = true;
    if (!m_childrenLeft.empty())
        --m_childrenLeft.back();
    if (isCategory)
        m_childrenLeft.push_back(childCount);
    while (!m_childrenLeft.empty() && m_childrenLeft.back() == 0)
        m_childrenLeft.pop_back();
}

void TCategoryPackageWriter::Close()
{
    // A refusal here leaves m_file open, and the destructor then discards the unfinished file.
    if (!m_rootWritten)
        Refuse("no nodes were written.");
    if (!m_childrenLeft.empty())
        Refuse(std::to_string(m_childrenLeft.back()) + " children of an open category were not written.");
    m_file->Close();
}
