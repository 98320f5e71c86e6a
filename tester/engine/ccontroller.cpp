/*
 * Drives one test run in the fixture's worker thread. startTest sends CMD_START, then arms a tick
 * timer and a phase time-out timer. on_device_postdata keeps the latest pressure frame's value,
 * and each tick turns it into a sample: the tick appends it to the fixture, judges it, marks hold
 * samples and reports on the fixture's notice bus. onNotify reacts to the start and stop notices
 * with the matching command sequence. Timer ids use -1 for "not armed".
 */
#include "ccontroller.h"

#include "cfixture.h"
#include "cprotocols.h"
#include "notices.h"

#include <QDebug>
#include <QThread>
#include <QTimerEvent>
#include <QtEndian>

#include <cstring>
#include <mutex>

namespace
{
// Guards the shared timing, which a test may replace from another thread while a worker reads it.
std::mutex timingLock;
CController::Timing currentTiming;
} // namespace

CController::CController(QObject *parent, CFixture *fixture)
    : QObject(parent)
    , fixture(fixture)
{
}

CController::~CController()
{
    // Only a positive id names a live timer; -1 means none was armed or it was already killed.
    if (tickTimerId > 0)
        killTimer(tickTimerId);
    if (timeoutTimerId > 0)
        killTimer(timeoutTimerId);
    qDebug() << "~CController";
}

void CController::setTimingForTest(const Timing &t)
{
    std::lock_guard<std::mutex> locker(timingLock);
    currentTiming = t;
}

CController::Timing CController::timing()
{
    std::lock_guard<std::mutex> locker(timingLock);
    return currentTiming;
}

void CController::pause()
{
    // Blocks the worker thread for a short gap so that the instrument gets consecutive commands
    // apart.
    QThread::msleep(ulong(timing().pauseMs));
}

void CController::sendCommand(quint16 code, const QByteArray &payload)
{
    CProtocols codec;
    const QByteArray frame = CProtocols::bytes(codec.pack(code, payload.constData(), payload.size()));
    qDebug().noquote() << frame.toHex(' ');
    emit send2device(frame);
}

void CController::sendLink()
{
    sendCommand(CMD_LINK);
}

void CController::sendHold()
{
    sendCommand(CMD_HOLD);
    // Once the valve is held, the phase time-out stops counting; the tick's silence check still
    // ends a stalled run.
    if (timeoutTimerId > 0) {
        killTimer(timeoutTimerId);
        timeoutTimerId = -1;
    }
}

void CController::endTest()
{
    sendCommand(CMD_END);
    if (tickTimerId > 0) {
        killTimer(tickTimerId);
        tickTimerId = -1;
    }
    if (timeoutTimerId > 0) {
        killTimer(timeoutTimerId);
        timeoutTimerId = -1;
    }
}

void CController::startTest()
{
    pressure = 0.0f;
    // Every run starts with no hold, no state and no silence; the timer ids are reset before they
    // are armed again.
    remaining = holdCount = state = 0;
    silentTicks = 0;
    tickCount = 0;
    pressureArrived = false;
    tickTimerId = timeoutTimerId = -1;
    QByteArray payload(1, '\0');
    int timeout = timing().phaseTimeoutMs;
    switch (mode) {
    case 1:
        break;
    case 2:
        payload[0] = 1;
        break;
    case 3:
    // Mode 7 runs as the combined test and is stored as 3, which judge() and tick() recognise.
    case 7:
        mode = 3;
        break;
    default:
        // A zero-interval timer fires as soon as the event loop is free, so endWithTimeout() runs
        // almost at once.
        timeout = 0; // any other mode ends at once with a timeout
        break;
    }
    sendCommand(CMD_START, payload);
    tickTimerId = startTimer(timing().tickMs, Qt::CoarseTimer);
    timeoutTimerId = startTimer(timeout, Qt::PreciseTimer);
}

void CController::startPhase(int m)
{
    remaining = holdCount = state = 0;
    silentTicks = 0;
    pressureArrived = false;
    QByteArray payload(1, '\0');
    int timeout = timing().phaseTimeoutMs;
    // Modes 2 and 4 are vacuum phases and take payload 1; the tick timer keeps running across
    // phases.
    if (m == 2 || m == 4)
        payload[0] = 1;
    else if (m != 1 && m != 3 && m != 7)
        timeout = 0;
    sendCommand(CMD_START, payload);
    // The earlier phase time-out was already killed by sendHold() when that phase's hold began, so
    // a fresh one is armed.
    timeoutTimerId = startTimer(timeout, Qt::PreciseTimer);
}

void CController::on_device_postdata(QByteArray cmd)
{
    CProtocols codec;
    const ProtocolFrame frame = codec.fromByteArray(cmd);
    if (!codec.accept(frame, CMD_PRESSURE))
        return;
    // Fewer than six counted bytes cannot hold the value at bytes 2..5.
    if (frame.length < 6)
        return;
    // The value is a little-endian float at payload bytes 2 to 5, reinterpreted bit for bit.
    const quint32 bits = qFromLittleEndian<quint32>(frame.payload + 2);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    pressure = value;
    pressureArrived = true;
    qDebug().noquote() << "Controller: on_device_postdata"
                       << cmd.toHex(' ') + "  " + QString::number(double(value));
}

void CController::onNotify(int id, const QString &)
{
    // The fixture's own notices arrive here: a start sends link and start, and a stop sends hold
    // and end, then reports the task's end.
    if (id == NoticeTestStarted) {
        sendLink();
        pause();
        startTest();
    } else if (id == NoticeTestStopped) {
        sendHold();
        pause();
        endTest();
        pause();
        emit fixture->notice(NoticeTaskEnd, QString());
    }
}

int CController::judge(float p)
{
    const double v = double(p);
    const TestParameters &params = fixture->params;
    int base;
    bool pressureSide;
    switch (mode) {
    case 1:
        base = 1;
        pressureSide = true;
        break;
    case 2:
        base = 6;
        pressureSide = false;
        break;
    case 3:
        base = 11;
        pressureSide = true;
        break;
    case 4:
        base = 16;
        pressureSide = false;
        break;
    default:
        return state;
    }
    const double target = pressureSide ? params.pressureTarget : params.vacuumTarget;
    const double minimum = pressureSide ? params.pressureMin : params.vacuumMin;
    const int hold = pressureSide ? params.pressureHoldTime : params.vacuumHoldTime;
    // NaN compares false both ways: it never reaches a target and always breaks the minimum.
    const bool reached = pressureSide ? v >= target : v <= target;
    const bool within = pressureSide ? v >= minimum : v <= minimum;
    // Each mode has five states from its base. For example, mode 3 has base 11: 11 begin, 12
    // holding, 13 wait, 14 pass, 15 fail.
    const int begin = base, holding = base + 1, wait = base + 2, pass = base + 3, fail = base + 4;
    if (holdCount == 0) {
        if (!reached)
            return wait;
        holdCount = 1;
        // With hold 3, the tick that reaches the target returns begin. The next two ticks return
        // holding, with remaining going 3 to 2 to 1, and the fourth returns pass. Hold 0 passes on
        // the tick after begin.
        remaining = hold == 0 ? 1 : hold;
        return begin;
    }
    if (!within)
        return fail;
    if (holdCount >= hold)
        return pass;
    ++holdCount;
    --remaining;
    return holding;
}

void CController::endWithTimeout()
{
    message = QStringLiteral("Test timeout");
    sendHold();
    pause();
    endTest();
    emit fixture->notice(NoticeTimeout, message);
}

void CController::tick()
{
    // Silent ticks still advance the second, so the sample seconds can have gaps, for example 1,
    // 2, 4.
    const int second = ++tickCount;
    // Only a pressure that arrived since the previous tick is a sample. A tick
    // without one is not judged, kept or drawn, and does not count toward a
    // hold: the hold waits for the instrument, and a silence that lasts ends
    // the run as a time-out instead of turning into a pass.
    silentTicks = pressureArrived ? 0 : silentTicks + 1;
    pressureArrived = false;
    // Three silent ticks in a row end the run as a time-out.
    if (silentTicks >= MaxSilentTicks) {
        qDebug() << "no pressure from the instrument";
        endWithTimeout();
        return;
    }
    if (silentTicks > 0)
        return;
    const float p = pressure;
    emit fixture->notice(NoticeSample, QString::number(double(p), 'g', 6));
    // The returned index is what markHold records as the hold's bounds.
    const int index = fixture->appendSample(p, second);
    // Kept from before the switch below, because state 14 changes mode to 4 after the pressure
    // hold has been marked.
    const int judgedMode = mode;
    state = judge(p);
    // The hold's samples are those taken with the valve closed: from the tick
    // after the one that reached the target (which still saw the pump, and
    // sends CMD_HOLD) to the one that ends the hold, included. The leak rate
    // is measured over exactly these.
    const bool holdBegins = state == 1 || state == 6 || state == 11 || state == 16;
    // The tick that returns a begin state already has holdCount 1 but is left out of the hold. The
    // following ticks, up to the pass or fail tick, are marked.
    if (holdCount > 0 && !holdBegins && judgedMode >= 1 && judgedMode <= 4)
        fixture->markHold(
            judgedMode == 1 || judgedMode == 3 ? CFixture::PressureHold : CFixture::VacuumHold, index);
    switch (state) {
    case 1:
    case 6:
    case 11:
    case 16:
        sendHold();
        message = QStringLiteral("%1s").arg(remaining);
        break;
    case 2:
    case 7:
    case 12:
    case 17:
        message = QStringLiteral("%1s").arg(remaining);
        break;
    case 3:
    case 8:
    case 13:
    case 18:
        message.clear();
        break;
    case 4:
    case 9:
    case 19:
        message = QStringLiteral("Test pass");
        // The pass or fail notice also reaches this worker's onNotify, which sends hold and end
        // and reports the task's end.
        emit fixture->notice(NoticeTestStopped, message);
        break;
    case 5:
    case 15:
        message = QStringLiteral("Pressure fail");
        emit fixture->notice(NoticeTestStopped, message);
        break;
    case 10:
        message = QStringLiteral("Vacuum fail");
        emit fixture->notice(NoticeTestStopped, message);
        break;
    case 20:
        message = QStringLiteral("Test fail");
        emit fixture->notice(NoticeTestStopped, message);
        break;
    // Pass of the combined pressure phase: the vacuum phase starts with its own hold time.
    case 14:
        mode = 4;
        startPhase(4);
        emit fixture->notice(NoticeHoldTime, QString::number(fixture->params.vacuumHoldTime));
        break;
    default:
        break;
    }
    // Every judged tick ends with a judgment notice, even after a pass or fail.
    emit fixture->notice(NoticeJudgment, message);
}

void CController::timerEvent(QTimerEvent *event)
{
    // A killed timer's id is -1, so an event from a timer killed late cannot match it.
    if (event->timerId() == tickTimerId && tickTimerId > 0) {
        tick();
    } else if (event->timerId() == timeoutTimerId && timeoutTimerId > 0) {
        endWithTimeout();
    }
}
