#include "deviceprobe.h"

#include "cprotocols.h"
#include "devicelock.h"
#include "instrumentport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSerialPort>

namespace
{
// The answer phase of one port lasts at most this many answer waits.
constexpr int answerWindowWaits = 10;
const QByteArray headBytes("\xFA\xFF", 2);

ProbeResult::Outcome outcomeOf(InstrumentPort::Access access)
{
    switch (access) {
    case InstrumentPort::Access::Opened:
        return ProbeResult::NoAnswer;
    case InstrumentPort::Access::Busy:
        return ProbeResult::Busy;
    case InstrumentPort::Access::NoPermission:
        return ProbeResult::NoPermission;
    case InstrumentPort::Access::Missing:
        return ProbeResult::Missing;
    case InstrumentPort::Access::Failed:
        break;
    }
    return ProbeResult::Unusable;
}
} // namespace

ProbeResult DeviceProbe::probe(const QString &name, int answerWaitMs)
{
    ProbeResult result;
    // The device stays locked only while it is probed: the lock goes with
    // this scope, after the port has been closed.
    DeviceLock lock;
    QSerialPort port;
    const InstrumentPort::Access access = InstrumentPort::open(port, lock, name);
    if (access != InstrumentPort::Access::Opened) {
        qDebug() << name << InstrumentPort::nameOf(access);
        result.outcome = outcomeOf(access);
        return result;
    }
    CProtocols codec;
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
    const int wait = answerWaitMs;
    const qint64 deadline = qint64(wait) * answerWindowWaits;
    QByteArray pending;
    while (result.outcome != ProbeResult::Found && answerPhase.elapsed() < deadline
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
                result.echo = QString::fromLatin1(text);
                result.outcome = ProbeResult::Found;
            }
        }
        pending.remove(0, keepFrom);
    }
    port.close();
    return result;
}
