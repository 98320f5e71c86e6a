#include "searchthread.h"

#include "cprotocols.h"
#include "devicelock.h"
#include "engine/notices.h"
#include "instrumentport.h"
#include "portlist.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSerialPort>

#include <atomic>

namespace
{
std::atomic<int> answerWait { 100 };
std::atomic<int> pause { 500 };
// The answer phase of one port lasts at most this many answer waits.
constexpr int answerWindowWaits = 10;
const QByteArray headBytes("\xFA\xFF", 2);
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
    CProtocols codec;
    const QStringList names = PortList::candidates();
    const QStringList extras = PortList::extraPorts();
    for (const QString &name : names) {
        // The device stays locked only while it is probed: the lock goes
        // with this scope, after the port has been closed.
        DeviceLock lock;
        QSerialPort port;
        const InstrumentPort::Access access = InstrumentPort::open(port, lock, name);
        if (access != InstrumentPort::Access::Opened) {
            qDebug() << name << InstrumentPort::nameOf(access);
            // Ports of other devices stay silent, as a refused ttyS0 does.
            if (access == InstrumentPort::Access::Busy
                && (extras.contains(name) || PortList::isInstrumentAdapter(name)))
                busy.append(name);
            if (access == InstrumentPort::Access::NoPermission && refusedAdapter.isEmpty()
                && PortList::isInstrumentAdapter(name))
                refusedAdapter = name;
            continue;
        }
        const QByteArray nameBytes = name.toUtf8();
        const ProtocolFrame probe = codec.pack(CMD_LINK, nameBytes.constData(), nameBytes.size());
        port.write(CProtocols::bytes(probe));
        // An echo may come split across reads (as frames do on a USB adapter) or
        // behind other frames from an instrument that is still streaming (say,
        // a run left going by a program that crashed). So the answer phase keeps
        // what it has not judged yet, looks at every inbound head, and has a
        // deadline; it ends early once this port has echoed.
        QElapsedTimer answerPhase;
        answerPhase.start();
        const int wait = answerWait.load();
        const qint64 deadline = qint64(wait) * answerWindowWaits;
        QByteArray pending;
        bool answered = false;
        while (!answered && answerPhase.elapsed() < deadline
            && port.waitForReadyRead(int(qMin<qint64>(wait, deadline - answerPhase.elapsed())))) {
            pending += port.readAll();
            int keepFrom = pending.endsWith('\xFA') ? pending.size() - 1 : pending.size();
            for (int at = pending.indexOf(headBytes); at >= 0; at = pending.indexOf(headBytes, at + 1)) {
                if (pending.size() - at < FRAME_SIZE) {
                    keepFrom = at; // the rest of this frame is still on its way
                    break;
                }
                const ProtocolFrame answer = codec.fromByteArray(pending.mid(at, FRAME_SIZE));
                // The echo is taken without a checksum test.
                if (answer.head == HEAD_DEVICE && answer.tail == TAIL_DEVICE && answer.command == CMD_LINK) {
                    const int n = qMin<int>(answer.length, PAYLOAD_SIZE);
                    QByteArray text(reinterpret_cast<const char *>(answer.payload), n);
                    const int zero = text.indexOf('\0');
                    if (zero >= 0)
                        text.truncate(zero);
                    found = QString::fromLatin1(text);
                    answered = true;
                }
            }
            pending.remove(0, keepFrom);
        }
        port.close();
    }
}
