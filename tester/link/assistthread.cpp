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
    qDebug() << "assistThread end loop";
}
