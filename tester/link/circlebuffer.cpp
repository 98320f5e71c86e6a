#include "circlebuffer.h"

#include <QDebug>
#include <QSemaphore>

CircleBuffer::CircleBuffer(QObject *parent, int capacity)
    : QObject(parent)
    , buffer(qMax(capacity, 1), '\0')
    , capacity(qMax(capacity, 1))
    , freeSlots(new QSemaphore(10))
    , usedSlots(new QSemaphore(0))
{
}

CircleBuffer::~CircleBuffer()
{
    delete freeSlots;
    delete usedSlots;
    qDebug() << "~CircleBuffer";
}

void CircleBuffer::write(const QByteArray &block)
{
    if (!freeSlots->tryAcquire(1, waitMs))
        return;
    {
        std::lock_guard<std::mutex> locker(lock);
        if (block.size() != blockSize_) {
            freeSlots->release();
            return;
        }
        for (char c : block) {
            buffer[writePos] = c;
            writePos = (writePos + 1) % capacity;
        }
        ++stored;
    }
    usedSlots->release();
}

QByteArray CircleBuffer::read()
{
    if (!usedSlots->tryAcquire(1, waitMs))
        return QByteArray();
    QByteArray block;
    {
        std::lock_guard<std::mutex> locker(lock);
        if (wakeups > 0) {
            // Permits are alike: taking one while a wake is pending takes the wake.
            --wakeups;
            return QByteArray();
        }
        if (discarded > 0) {
            // This permit belonged to a block that clear() threw away while we
            // were on our way to the lock.
            --discarded;
            freeSlots->release();
            return QByteArray();
        }
        --stored;
        block.resize(blockSize_);
        for (int i = 0; i < blockSize_; ++i) {
            block[i] = buffer[readPos];
            readPos = (readPos + 1) % capacity;
        }
    }
    freeSlots->release();
    return block;
}

void CircleBuffer::wakeReader()
{
    std::lock_guard<std::mutex> locker(lock);
    ++wakeups;
    usedSlots->release();
}

void CircleBuffer::dropWakeups()
{
    std::lock_guard<std::mutex> locker(lock);
    while (wakeups > 0 && usedSlots->tryAcquire())
        --wakeups;
}

void CircleBuffer::clear()
{
    // Unread blocks are thrown away together with their permits, so reader and
    // writer start over in step: the next block written is the next one read.
    std::lock_guard<std::mutex> locker(lock);
    int taken = 0;
    while (taken < stored && usedSlots->tryAcquire())
        ++taken;
    // Permits already taken by a reader that has not reached the lock yet.
    discarded += stored - taken;
    stored = 0;
    freeSlots->release(taken);
    buffer.fill('\0');
    writePos = 0;
    readPos = 0;
}

void CircleBuffer::setBlockSize(int size)
{
    std::lock_guard<std::mutex> locker(lock);
    blockSize_ = qMax(size, 1);
}

int CircleBuffer::blockSize() const
{
    std::lock_guard<std::mutex> locker(lock);
    return blockSize_;
}
