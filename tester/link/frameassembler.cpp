#include "frameassembler.h"

QList<QByteArray> FrameAssembler::feed(const QByteArray &bytes)
{
    QList<QByteArray> blocks;
    carry.append(bytes);
    int pos = 0;
    const int n = carry.size();
    while (pos < n) {
        if (quint8(carry[pos]) != 0xFA) {
            ++pos;
            continue;
        }
        if (pos + 1 < n && quint8(carry[pos + 1]) != 0xFF) {
            ++pos;
            continue;
        }
        if (n - pos < blockSize)
            break; // a frame has begun; wait for the rest
        // A head inside noise is told apart by the tail where a frame's tail must be.
        if (blockSize >= 4
            && (quint8(carry[pos + blockSize - 2]) != 0xFB || quint8(carry[pos + blockSize - 1]) != 0xFF)) {
            ++pos;
            continue;
        }
        blocks.append(carry.mid(pos, blockSize));
        pos += blockSize;
    }
    carry.remove(0, pos);
    return blocks;
}
