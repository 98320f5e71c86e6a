#include "searchthread.h"

#include "deviceprobe.h"
#include "engine/notices.h"
#include "portlist.h"

#include <QDebug>

#include <atomic>

namespace
{
std::atomic<int> answerWait { 100 };
std::atomic<int> pause { 500 };
} // namespace

SearchThread::SearchThread(QObject *parent)
    : QThread(parent)
{
}

SearchThread::~SearchThread()
{
    qDebug() << "~SearchThread";
}

void SearchThread::setTimingForTest(int answerWaitMs, int pauseMs)
{
    answerWait = answerWaitMs;
    pause = pauseMs;
}

void SearchThread::run()
{
    search(portName);
    const QStringList held = busyPorts();
    if (!portName.isEmpty()) {
        emit notice(2, portName);
    } else if (!held.isEmpty()) {
        // Another window or run has the instrument: saying "no permission"
        // or "no device" would send the operator the wrong way.
        emit notice(NoticePortBusy, held.first());
    } else if (!refusedAdapter.isEmpty()) {
        // The instrument is plugged in, but this user may not open its port.
        qDebug().noquote() << "No permission for" << refusedAdapter;
        emit notice(NoticeNoPermission, refusedAdapter);
    } else {
        emit notice(128, tr("could not find out device."));
    }
    msleep(ulong(pause.load()));
}

void SearchThread::setCandidates(const QStringList &names)
{
    QMutexLocker locker(&mutex);
    restricted = true;
    restrictedTo = names;
}

QStringList SearchThread::busyPorts() const
{
    QMutexLocker locker(&mutex);
    return busy;
}

void SearchThread::search(QString &found)
{
    QMutexLocker locker(&mutex);
    refusedAdapter.clear();
    busy.clear();
    const QStringList names = restricted ? restrictedTo : PortList::candidates();
    const QStringList extras = PortList::extraPorts();
    for (const QString &name : names) {
        const ProbeResult probe = DeviceProbe::probe(name, answerWait.load());
        switch (probe.outcome) {
        case ProbeResult::Found:
            found = probe.echo;
            break;
        case ProbeResult::Busy:
            // Ports of other devices stay silent, as a refused ttyS0 does.
            if (restricted || extras.contains(name) || PortList::isInstrumentAdapter(name))
                busy.append(name);
            break;
        case ProbeResult::NoPermission:
            if (refusedAdapter.isEmpty() && PortList::isInstrumentAdapter(name))
                refusedAdapter = name;
            break;
        default:
            break;
        }
    }
}
