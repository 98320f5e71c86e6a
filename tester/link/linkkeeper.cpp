/*
 * Drives reconnection with two timers started by start(): a first search that fires once and a
 * repeating heartbeat. Each beat writes a CMD_LINK frame while the port is open, reopens the
 * remembered port when one is known, and otherwise starts a SearchThread. The thread's notices
 * come back through onSearchNotice, which opens the found port before passing every notice on.
 * stop() kills both timers and blocks until a running search ends.
 */
#include "linkkeeper.h"

#include "cprotocols.h"
#include "engine/notices.h"
#include "searchthread.h"
#include "telvo.h"

#include <QDebug>
#include <QTimerEvent>

LinkKeeper::LinkKeeper(Telvo *serial, QObject *parent)
    : QObject(parent)
    , serial(serial)
{
}

LinkKeeper::~LinkKeeper()
{
    stop();
}

void LinkKeeper::start()
{
    // A heartbeat id above zero marks a running keeper, so a second start() does nothing.
    if (heartbeatId > 0)
        return;
    heartbeatId = startTimer(heartbeatMs, Qt::CoarseTimer);
    // This timer is killed in timerEvent the first time it fires, so it acts as a one-shot.
    firstSearchId = startTimer(FirstSearchMs);
}

void LinkKeeper::stop()
{
    if (heartbeatId > 0)
        killTimer(heartbeatId);
    if (firstSearchId > 0)
        killTimer(firstSearchId);
    // Both ids go back to -1, so start() can run again and isRunning() reads false.
    heartbeatId = firstSearchId = -1;
    if (running) {
        // Its report would open a port nobody keeps any more.
        disconnect(running, nullptr, this, nullptr);
        // Blocks the caller until the search's probes and its closing pause are over.
        running->wait();
    }
}

void LinkKeeper::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == firstSearchId) {
        killTimer(firstSearchId);
        firstSearchId = -1;
        // A port opened by then makes the first search unnecessary.
        if (serial && !serial->isOpen())
            search();
    } else if (event->timerId() == heartbeatId) {
        beat();
    }
}

void LinkKeeper::beat()
{
    if (!serial)
        return;
    if (!serial->isOpen()) {
        if (serial->portName().isEmpty())
            search();
        else
            serial->reopen(); // connected once the instrument has answered
        return;
    }
    CProtocols codec;
    serial->writeData(CProtocols::bytes(codec.pack(CMD_LINK)));
}

void LinkKeeper::search()
{
    // One search at a time, and none while the port is open: a probe of the
    // connected line would take its answers.
    if ((running && running->isRunning()) || (serial && serial->isOpen()))
        return;
    auto *thread = new SearchThread(this);
    // running is a QPointer, so it turns null once the finished thread deletes itself through
    // deleteLater.
    running = thread;
    if (!candidates.isEmpty())
        thread->setCandidates(candidates);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &SearchThread::notice, this, &LinkKeeper::onSearchNotice);
    thread->start();
}

void LinkKeeper::onSearchNotice(int code, const QString &text)
{
    // For this notice the text is the echoed port name; a port already open is left alone.
    if (code == NoticeDeviceFound && serial && !serial->isOpen())
        serial->start(text);
    emit notice(code, text);
}
