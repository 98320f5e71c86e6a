#pragma once

#include <QByteArray>
#include <QList>

// Cuts a received byte stream into 20-byte blocks that begin at an inbound
// head (FA FF). USB adapters split and merge frames freely, so partial bytes
// are kept for the next read, and bytes that cannot start a frame are skipped.
class FrameAssembler
{
public:
    explicit FrameAssembler(int blockSize = 20)
        : blockSize(blockSize)
    {
    }

    QList<QByteArray> feed(const QByteArray &bytes);
    void clear() { carry.clear(); }
    int pending() const { return carry.size(); }

private:
    int blockSize;
    QByteArray carry;
};
