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
    // Ends a reader's wait in read() at once (that read returns nothing), so
    // its thread can be ended without waiting out the read's time limit.
    void wakeReader();
    // Takes back the wakes no reader used; only while no reader runs.
    void dropWakeups();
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
    int wakeups = 0; // permits released by wakeReader() and not yet taken
    int blockSize_ = 1;
    QSemaphore *freeSlots;
    QSemaphore *usedSlots;
    int waitMs = 1000;
    // Held by clear() and by each block copy, so a clear never tears a position mid-update.
    // (A std::mutex, which thread checkers can see through.)
    mutable std::mutex lock;
};
