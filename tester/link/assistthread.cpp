#include "assistthread.h"

#include "circlebuffer.h"

#include <QDebug>

AssistThread::AssistThread(QObject *parent, CircleBuffer *ringBuffer)
    : QThread(parent)
    , ringBuffer(ringBuffer)
{
}

AssistThread::~AssistThread()
{
    qDebug() << "~AssistThread";
}

void AssistThread::wakeup()
{
    suspended = false;
}

void AssistThread::suspend()
{
    suspended = true;
}

void AssistThread::run()
{
    while (!suspended) {
        const QByteArray block = ringBuffer->read();
        if (block.isEmpty())
            continue;
        emit postdata(block);
    }
    // Through the ring's lock, which the stopping thread takes after its wait:
    // that orders this thread's last look at `suspended` before the delete
    // for the thread checker too (it cannot see into QThread::wait).
    ringBuffer->dropWakeups();
    qDebug() << "assistThread end loop";
}
