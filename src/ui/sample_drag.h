#pragma once
// Samples of the library carried by a drag: their SoundCatalog rows'
// RecordNos, so that a panel the drag reaches knows which samples come
// without reaching into the library's tree.

#include <QByteArray>

#include <cstdint>
#include <vector>

class QMimeData;

inline constexpr char SampleDragMimeType[] = "application/x-ambitone-samples";

QByteArray SampleDragData(const std::vector<int64_t>& recordNos);
// The samples a drag carries, in order; none for any other drag.
std::vector<int64_t> DraggedSamples(const QMimeData* mime);
