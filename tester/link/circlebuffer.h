#pragma once

#include <QByteArray>
#include <QObject>

#include <mutex>

class QSemaphore;

// Bounded ring of fixed-size blocks between the port (writer, GUI thread)
// and the assist thread (reader). Two semaphores count free and used slots.
class CircleBuffer : public QObject
{
    Q_OBJECT
public:
    CircleBuffer(QObject *parent, int capacity);
    ~CircleBuffer() override;

    void write(const QByteArray &block);
    QByteArray read();
    void clear();
    void setBlockSize(int size);
    int blockSize() const;

    // Waits of write() and read(); production keeps 1000 ms.
    void setWaitMs(int ms) { waitMs = ms; }

private:
    QByteArray buffer;
    int capacity;
    int writePos = 0;
    int readPos = 0;
    int stored = 0; // blocks written and not yet read
    int discarded = 0; // permits of cleared blocks that a reader still holds
    int blockSize_ = 1;
    QSemaphore *freeSlots;
    QSemaphore *usedSlots;
    int waitMs = 1000;
    // Held by clear() and by each block copy, so a clear never tears a position mid-update.
    // (A std::mutex, which thread checkers can see through.)
    mutable std::mutex lock;
};
