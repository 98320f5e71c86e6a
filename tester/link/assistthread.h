#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

class CircleBuffer;

// Reception thread: takes blocks out of the ring buffer and emits them.
class AssistThread : public QThread
{
    Q_OBJECT
public:
    AssistThread(QObject *parent, CircleBuffer *ringBuffer);
    ~AssistThread() override;

signals:
    void postdata(QByteArray data);

public slots:
    void wakeup();
    void suspend();

protected:
    void run() override;

private:
    CircleBuffer *ringBuffer;
    std::atomic<bool> suspended { false };
};
