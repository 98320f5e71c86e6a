#include "cconfigure.h"

#include "cfixture.h"
#include "cprotocols.h"
#include "notices.h"

#include <QDebug>
#include <QThread>
#include <QTimerEvent>
#include <QtEndian>

#include <atomic>
#include <cstring>

namespace
{
std::atomic<int> answerTimeoutMs { 3000 };

QByteArray floatBytes(double value)
{
    const float f = float(value);
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    QByteArray out(4, '\0');
    qToLittleEndian(bits, out.data());
    return out;
}
} // namespace

CConfigure::CConfigure(QObject *parent, CFixture *fixture)
    : QObject(parent)
    , fixture(fixture)
    , fixtureName(fixture->fixtureName)
    , params(fixture->params)
{
}

CConfigure::~CConfigure()
{
    qDebug() << "~CConfigure";
}

void CConfigure::setAnswerTimeoutForTest(int ms)
{
    answerTimeoutMs = ms;
}

int CConfigure::answerTimeout()
{
    return answerTimeoutMs;
}

void CConfigure::startUpload()
{
    CProtocols codec;
    const QByteArray frame = CProtocols::bytes(codec.pack(CMD_PARAM));
    // Timers belong to the worker's thread. Called from another thread (as the
    // fixture does), the answer timer is armed when that thread starts.
    const bool ownThread = thread() == QThread::currentThread();
    // Nothing of this object is touched after the frame is handed over: a port
    // that fails the write reports the loss at once, and the owner may end
    // this worker before the emit returns.
    if (!ownThread) {
        emit send2device(frame);
        return;
    }
    emit send2device(frame);
    armAnswerTimer();
}

void CConfigure::armAnswerTimer()
{
    if (finished)
        return;
    if (answerTimerId)
        killTimer(answerTimerId);
    answerTimerId = startTimer(answerTimeoutMs);
}

void CConfigure::on_device_postdata(QByteArray cmd)
{
    qDebug().noquote() << "Configure: on_device_postdata" << cmd.toHex(' ');
    if (finished)
        return;
    CProtocols codec;
    const ProtocolFrame frame = codec.fromByteArray(cmd);
    if (!codec.accept(frame, CMD_PARAM))
        return;
    if (frame.length < 1)
        return;
    const TestParameters &p = params;
    switch (frame.payload[0]) {
    case 0x00:
        sendName();
        break;
    case 0x01:
        sendValue(0x02, floatBytes(p.pressureTarget));
        break;
    case 0x02:
        sendValue(0x03, QByteArray(1, char(p.pressureHoldTime & 0xFF)));
        break;
    case 0x03:
        sendValue(0x04, floatBytes(p.pressureMin));
        break;
    case 0x04:
        sendValue(0x05, floatBytes(p.vacuumTarget));
        break;
    case 0x05:
        sendValue(0x06, QByteArray(1, char(p.vacuumHoldTime & 0xFF)));
        break;
    case 0x06:
        sendValue(0x07, floatBytes(p.vacuumMin));
        break;
    case 0x07:
        sendValue(0xFF, QByteArray());
        break;
    case 0xFF:
        finished = true;
        if (answerTimerId) {
            killTimer(answerTimerId);
            answerTimerId = 0;
        }
        emit fixture->notice(NoticeUploadDone, tr("upload ok"));
        break;
    default:
        break; // an unknown step: nothing is sent; the answer timer decides
    }
}

void CConfigure::sendValue(quint8 step, const QByteArray &value)
{
    CProtocols codec;
    const QByteArray payload = QByteArray(1, char(step)) + value;
    const QByteArray frame = CProtocols::bytes(codec.pack(CMD_PARAM, payload.constData(), payload.size()));
    qDebug().noquote() << frame.toHex(' ');
    send(frame);
}

void CConfigure::sendName()
{
    CProtocols codec;
    const QByteArray payload = QByteArray(1, '\x01') + fixtureName.toUtf8();
    if (payload.size() <= PAYLOAD_SIZE) {
        const QByteArray frame
            = CProtocols::bytes(codec.pack(CMD_PARAM, payload.constData(), payload.size()));
        qDebug().noquote() << frame.toHex(' ');
        send(frame);
        return;
    }
    // Names past 10 bytes go in the variable-length form, up to 254 bytes of
    // name (the length field is one byte), cut before a character, not inside one.
    int cut = qMin(payload.size(), MaxNameBytes + 1);
    while (cut < payload.size() && cut > 1 && (quint8(payload[cut]) & 0xC0) == 0x80)
        --cut;
    const QByteArray limited = payload.left(cut);
    ProtocolFrame frame = codec.pack(CMD_PARAM);
    qDebug().noquote().nospace() << QString::fromUtf8(limited.constData()) << "   " << limited.size();
    send(codec.toByteArray(frame, limited.constData(), limited.size()));
}

void CConfigure::send(const QByteArray &frame)
{
    emit send2device(frame);
    armAnswerTimer();
}

void CConfigure::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != answerTimerId)
        return;
    killTimer(answerTimerId);
    answerTimerId = 0;
    finished = true;
    emit fixture->notice(NoticeUploadFailed, tr("upload failed"));
}
