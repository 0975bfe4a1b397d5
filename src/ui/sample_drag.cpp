/*
 * Carries library record numbers through a drag as decimal numbers separated by spaces: {3, 17}
 * becomes "3 17" and decodes back to {3, 17}.
 */
#include "ui/sample_drag.h"

#include <QMimeData>
#include <QString>

QByteArray SampleDragData(const std::vector<int64_t>& recordNos)
{
    QByteArray data;
    for (const int64_t recordNo : recordNos) {
        // The space goes only between numbers, so an empty list gives empty data.
        if (!data.isEmpty())
            data += ' ';
        data += QByteArray::number(static_cast<qlonglong>(recordNo));
    }
    return data;
}

std::vector<int64_t> DraggedSamples(const QMimeData* mime)
{
    std::vector<int64_t> samples;
    if (!mime || !mime->hasFormat(QString::fromLatin1(SampleDragMimeType)))
        return samples;
    for (const QByteArray& word : mime->data(QString::fromLatin1(SampleDragMimeType)).split(' ')) {
        bool ok = false;
        const qlonglong recordNo = word.toLongLong(&ok);
        // Words that do not parse, and zero or negative numbers, are dropped: "3 x 0 5" gives {3,
        // 5}.
        if (ok && recordNo > 0)
            samples.push_back(recordNo);
    }
    return samples;
}
