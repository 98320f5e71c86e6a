/*
 * Runs the simulated instrument on its pseudo-terminal. Bytes read from the master go through
 * HostFrameParser. Valid frames drive the pressure model and the parameter upload, and firmware
 * packets go to the loader. Replies and the pressure stream leave through FrameWriter with the
 * fault and shaping options applied. State shared with other threads (options, model, statistics,
 * recorded frames) lives in SimShared and is touched only under its mutex, copied out before
 * frames are sent. Timers add the fault scenarios: resync after a stall, vanishing and coming
 * back, and freezing the line.
 */
#include "instrumentworker.h"

#include "simframe.h"
#include "simshared.h"
#include "uploadstep.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

using namespace simframe;

namespace
{

PressureModel::Settings modelSettings(const SimOptions &o)
{
    // Normalised as the model keeps them, so an unchanged setting compares equal.
    PressureModel::Settings s;
    // Negative amounts become their magnitudes and negative times become zero; a leakRate of -0.2
    // becomes 0.2.
    s.pumpSeconds = std::max(0.0, o.pumpSeconds);
    s.leakRate = std::fabs(o.leakRate);
    s.margin = std::fabs(o.noise);
    s.grossLeak = o.grossLeak;
    s.lateLeakRate = std::fabs(o.lateLeakRate);
    s.lateLeakAfter = std::max(0.0, o.lateLeakAfter);
    s.creepRate = std::fabs(o.creepRate);
    return s;
}

bool sameModelSettings(const PressureModel::Settings &a, const PressureModel::Settings &b)
{
    return a.pumpSeconds == b.pumpSeconds && a.leakRate == b.leakRate && a.margin == b.margin
        && a.grossLeak == b.grossLeak && a.lateLeakRate == b.lateLeakRate
        && a.lateLeakAfter == b.lateLeakAfter && a.creepRate == b.creepRate;
}

// Milliseconds between pressure frames, with the rate clamped to 1-1000 per second: 30 gives 33, 0
// gives 1000, 5000 gives 1.
int intervalFor(int rate)
{
    return 1000 / qBound(1, rate, 1000);
}

quint8 phaseCode(PressureModel::Phase phase)
{
    return quint8(phase);
}

} // namespace

InstrumentWorker::InstrumentWorker(std::shared_ptr<SimShared> shared, QObject *parent)
    : QObject(parent)
    , shared_(std::move(shared))
    , writer_(this)
{
    stallTimer_.setSingleShot(true);
    // Each expiry drops one byte from the parser's buffer and rearms while partial input remains,
    // so a stuck fragment is worn away one byte per StallResyncMs.
    connect(&stallTimer_, &QTimer::timeout, this, [this] {
        handle(parser_.resync());
        if (parser_.hasPartial())
            stallTimer_.start(StallResyncMs);
    });
    pressureTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pressureTimer_, &QTimer::timeout, this, [this] { pressureTick(true); });
    vanishTimer_.setSingleShot(true);
    connect(&vanishTimer_, &QTimer::timeout, this, [this] {
        double forSeconds;
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            forSeconds = shared_->options.vanishFor;
        }
        // A negative vanishFor means vanishing for good: vanish() then schedules no return.
        vanish(forSeconds < 0 ? -1 : int(std::lround(forSeconds * 1000)));
    });
    freezeTimer_.setSingleShot(true);
    connect(&freezeTimer_, &QTimer::timeout, this, &InstrumentWorker::freeze);
    returnTimer_.setSingleShot(true);
    connect(&returnTimer_, &QTimer::timeout, this, &InstrumentWorker::tryReturn);
    // Writer counts are added under the mutex, like every other SimShared field.
    connect(&writer_, &FrameWriter::wrote, this, [this](int frames, int writes, int dropped) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->stats.framesSent += frames;
        shared_->stats.writes += writes;
        shared_->stats.droppedFrames += dropped;
    });
}

InstrumentWorker::~InstrumentWorker()
{
    // The destructor runs the same teardown, so the port closes and present goes false without an
    // explicit shutdown().
    shutdown();
}

bool InstrumentWorker::openPort()
{
    QString error;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        port_.setStableLink(shared_->options.stableLink);
    }
    if (!port_.open(&error)) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->error = error;
        return false;
    }
    SimOptions options;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        options = shared_->options;
        // The model takes the current options at the moment the port opens.
        shared_->model.setSettings(shared_->now(), modelSettings(options));
    }
    writer_.seed(options.seed);
    // Split pauses get half a frame interval: 20 frames/s gives a 50 ms interval and a 25 ms
    // budget.
    writer_.setPauseBudgetMs(intervalFor(options.pressureRate) / 2);
    attach();
    // Remembered so applyOptions() touches the vanish timer only when this option really changes.
    appliedVanishAfter_ = options.vanishAfter;
    if (options.vanishAfter >= 0)
        vanishTimer_.start(int(std::lround(options.vanishAfter * 1000)));
    if (options.freezeAfter >= 0)
        freezeTimer_.start(int(std::lround(options.freezeAfter * 1000)));
    return true;
}

void InstrumentWorker::shutdown()
{
    freezeTimer_.stop();
    vanishTimer_.stop();
    returnTimer_.stop();
    detach();
    port_.close();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->present = false;
}

void InstrumentWorker::applyOptions()
{
    SimOptions options;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        options = shared_->options;
        const PressureModel::Settings wanted = modelSettings(options);
        if (!sameModelSettings(wanted, shared_->model.settings()))
            shared_->model.setSettings(shared_->now(), wanted);
    }
    writer_.setPauseBudgetMs(intervalFor(options.pressureRate) / 2);
    // Restarted only while the timer runs and the interval differs; a restart also resets the
    // catch-up count.
    if (pressureTimer_.isActive() && pressureTimer_.interval() != intervalFor(options.pressureRate))
        startPressureTimer(intervalFor(options.pressureRate));
    if (options.vanishAfter != appliedVanishAfter_) {
        appliedVanishAfter_ = options.vanishAfter;
        vanishTimer_.stop();
        // While the port is closed, the changed delay is only remembered.
        if (options.vanishAfter >= 0 && port_.isOpen())
            vanishTimer_.start(int(std::lround(options.vanishAfter * 1000)));
    }
}

void InstrumentWorker::vanish(int forMs)
{
    vanishTimer_.stop();
    returnTimer_.stop();
    if (port_.isOpen()) {
        // The index is kept so tryReturn() reopens the same port.
        returnIndex_ = port_.index();
        detach();
        port_.close();
        emit status(QStringLiteral("vanished"));
    }
    // With a negative duration or no remembered port index, nothing brings the port back.
    if (forMs >= 0 && returnIndex_ >= 0)
        returnTimer_.start(forMs);
}

void InstrumentWorker::freeze()
{
    if (!port_.isOpen())
        return;
    // Reading alone would not do: the kernel takes some 20 kB more from the host
    // without telling it.
    readable_->setEnabled(false);
    stallTimer_.stop();
    pressureTimer_.stop();
    streaming_ = false;
    if (!port_.holdLine())
        emit status(QStringLiteral("freeze: cannot hold the line"));
    emit status(QStringLiteral("frozen"));
}

void InstrumentWorker::tryReturn()
{
    QString error;
    if (!port_.reopen(returnIndex_, &error)) {
        // Retries every ReturnRetryMs until the reopen succeeds, with no limit on attempts.
        returnTimer_.start(ReturnRetryMs);
        return;
    }
    attach();
    emit status(QStringLiteral("back on %1").arg(port_.portName()));
}

void InstrumentWorker::attach()
{
    // Any earlier notifier is deleted first, so only one watches the master descriptor.
    delete readable_;
    readable_ = new QSocketNotifier(port_.masterFd(), QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &InstrumentWorker::onReadable);
    writer_.attach(port_.masterFd());
    // A new link starts with an empty parser, so old fragments cannot join new bytes.
    parser_.reset();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->portName = port_.portName();
    shared_->present = true;
    shared_->error.clear();
}

void InstrumentWorker::detach()
{
    delete readable_;
    readable_ = nullptr;
    writer_.attach(-1);
    stallTimer_.stop();
    pressureTimer_.stop();
    streaming_ = false;
    parser_.reset();
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->present = false;
    shared_->model.reset(); // unplugged: the instrument powers down and vents
}

void InstrumentWorker::onReadable()
{
    char buffer[4096];
    QByteArray bytes;
    // Reads until the master has nothing left, so everything available goes to one parse call.
    for (;;) {
        const ssize_t n = ::read(port_.masterFd(), buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            // A hang-up (not expected while we hold the slave) stays readable: back off
            // instead of spinning on it.
            readable_->setEnabled(false);
            // The notifier is the timer's context object, so the re-enable is skipped if the
            // notifier is deleted first.
            QTimer::singleShot(50, readable_, [notifier = readable_] { notifier->setEnabled(true); });
        }
        break;
    }
    if (bytes.isEmpty())
        return;
    handle(parser_.feed(bytes));
    // Partial input arms the stall timer, and a clean parse cancels it.
    if (parser_.hasPartial())
        stallTimer_.start(StallResyncMs);
    else
        stallTimer_.stop();
}

void InstrumentWorker::handle(const QList<HostMessage> &messages)
{
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // The parser's running total replaces the statistic instead of adding to it.
        shared_->stats.discardedBytes = parser_.discardedBytes();
    }
    for (const HostMessage &m : messages) {
        if (m.kind == HostMessage::FirmwarePacket)
            handleFirmware(m.raw);
        else
            handleFrame(m);
    }
}

void InstrumentWorker::handleFrame(const HostMessage &m)
{
    // Bad-checksum frames are counted and reported, but never acted on or recorded.
    if (!m.valid) {
        {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            ++shared_->stats.rejectedHostFrames;
        }
        emit status(QStringLiteral("rejected frame with a bad checksum: %1").arg(hex(m.raw)));
        return;
    }
    act(m);
    // Recorded after acting on it, so a test that sees the frame also sees its effect.
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->hostFrames.append(m.raw);
    }
    emit hostFrame(m.raw);
}

void InstrumentWorker::act(const HostMessage &m)
{
    switch (m.command) {
    case CmdLink: {
        // An all-zero payload, an empty one included, is a heartbeat and is only counted; any
        // other link payload is echoed back as the probe answer.
        const bool heartbeat = m.payload.count('\0') == m.payload.size();
        if (heartbeat) {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            ++shared_->heartbeats;
        } else {
            send(CmdLink, m.payload.left(PayloadSize), true);
            // The status shows the probe text up to its first zero byte.
            emit status(QStringLiteral("probe answered: %1")
                            .arg(QString::fromUtf8(m.payload.left(PayloadSize)).section(QChar(0), 0, 0)));
        }
        break;
    }
    case CmdParam:
        handleParam(m);
        break;
    case CmdStart:
        // Direction byte: 0 is pressure, 1 is vacuum; a missing byte or any other value is
        // ignored.
        if (m.payload.isEmpty() || quint8(m.payload[0]) > 1) {
            emit status(QStringLiteral("ignored CMD_START with an unknown direction"));
            break;
        }
        startRun(m.payload[0] == 1);
        break;
    case CmdHold: {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->model.hold(shared_->now());
        const double p = shared_->model.pressureAt(shared_->now());
        // Unlocked before the emit, so a directly connected slot may take the mutex itself.
        lock.unlock();
        emit status(QStringLiteral("hold at %1 kPa").arg(p, 0, 'f', 2));
        break;
    }
    case CmdEnd: {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->model.vent(shared_->now());
        lock.unlock();
        emit status(QStringLiteral("end: venting"));
        break;
    }
    default:
        break;
    }
}

void InstrumentWorker::startRun(bool vacuum)
{
    double target;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        const UploadedParameters defaults;
        target = vacuum ? shared_->uploaded.vacuumTarget : shared_->uploaded.pressureTarget;
        // A target that is no number would leave the model at NaN for good.
        if (!std::isfinite(target))
            target = vacuum ? defaults.vacuumTarget : defaults.pressureTarget;
        shared_->model.pump(shared_->now(), target, vacuum);
        // --stop-pressure-after counts from each run's CMD_START, the vacuum phase's too.
        streamStart_ = shared_->now();
        // A second start while streaming keeps the running timer and its pace.
        if (!streaming_) {
            streaming_ = true;
            startPressureTimer(intervalFor(shared_->options.pressureRate));
        }
    }
    emit status(QStringLiteral("start %1 toward %2 kPa")
                    .arg(vacuum ? QStringLiteral("vacuum") : QStringLiteral("pressure"))
                    .arg(target, 0, 'f', 2));
    pressureTick(); // the first sample goes out at once
}

void InstrumentWorker::startPressureTimer(int intervalMs)
{
    pressureTimer_.start(intervalMs);
    paceClock_.start();
    paceTicks_ = 0;
}

void InstrumentWorker::pressureTick(bool paced)
{
    double p;
    PressureModel::Phase phase;
    double noise;
    bool quiet;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        const double now = shared_->now();
        p = shared_->model.pressureAt(now);
        phase = shared_->model.phaseAt(now);
        noise = std::fabs(shared_->options.noise);
        const double stopAfter = shared_->options.stopPressureAfter;
        // Quiet stops only the sending; the model reading and the Idle check below still run.
        quiet = shared_->options.silent || (stopAfter >= 0 && now - streamStart_ >= stopAfter);
    }
    if (phase == PressureModel::Phase::Idle) {
        // Vented: one last sample, then the instrument stops reporting until the next run.
        streaming_ = false;
        // This runs before the quiet test, so a silenced stream still stops at venting.
        pressureTimer_.stop();
    }
    if (quiet)
        return;
    // A timer tick that comes late (at 1000 frames/s one often does) sends the frames
    // that fell due meanwhile, so the stream keeps its rate. Only the frames of the last
    // quarter second are made up: after a longer stall the stream goes on from now.
    int frames = 1;
    // Direct calls, such as the one from startRun(), send a single frame and leave the pace count
    // alone.
    if (paced && streaming_) {
        const int interval = qMax(1, pressureTimer_.interval());
        const qint64 due = paceClock_.elapsed() / interval;
        const qint64 window = qMax<qint64>(1, MaxCatchUpMs / interval);
        // For example, with a 1 ms interval, 7 ms since the pace clock started and 3 ticks
        // counted, due is 7 and 4 frames go out now, never more than the window.
        frames = int(qBound<qint64>(1, due - paceTicks_, window));
        // Frames older than the window are forgotten: after this, paceTicks_ never lags due by
        // more than the window.
        paceTicks_ = qMax(paceTicks_ + frames, due - window);
    }
    for (int i = 0; i < frames; ++i) {
        // Each frame gets its own uniform noise in [-noise, +noise) around the same model
        // pressure.
        const double reported
            = p + (noise > 0 ? noise * (2.0 * writer_.random().generateDouble() - 1.0) : 0.0);
        send(CmdPressure, pressurePayload(float(reported), phaseCode(phase)), false);
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // Counted even when the writer drops a frame; drops are tallied separately through wrote().
    shared_->stats.pressureFrames += frames;
}

void InstrumentWorker::send(quint16 command, const QByteArray &payload, bool answer)
{
    SimOptions o;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        o = shared_->options;
    }
    // A silent instrument sends nothing at all, replies included.
    if (o.silent)
        return;
    Faults faults;
    faults.badChecksum = o.badChecksum;
    faults.wrongHead = o.wrongHead;
    faults.wrongTail = o.wrongTail;
    faults.wrongCommand = o.wrongCommand;
    FrameWriter::Shape shape;
    shape.split = o.splitFrames;
    shape.merge = o.mergeFrames;
    shape.noiseBytes = o.noiseBytes;
    // deviceFrame gets the fault choices, and the shape governs only how FrameWriter writes the
    // result.
    writer_.send(deviceFrame(command, payload, faults), shape, answer);
}

void InstrumentWorker::handleParam(const HostMessage &m)
{
    // The frame's total size tells uploadstep::apply which of two forms it received.
    const bool fixedForm = m.raw.size() == FrameSize;
    bool taken;
    bool complete;
    bool wrongStep;
    QString dump;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        taken = uploadstep::apply(shared_->uploaded, m.payload, fixedForm);
        complete = shared_->uploaded.complete;
        wrongStep = shared_->options.wrongStep;
        dump = shared_->uploaded.toText();
    }
    if (!taken) {
        emit status(QStringLiteral("ignored upload frame: %1").arg(hex(m.raw)));
        return;
    }
    const quint8 step = quint8(m.payload[0]);
    QByteArray answer(PayloadSize, '\0');
    // A step outside the dialogue's table, so the host cannot take it for a real one.
    answer[0] = char(wrongStep ? step ^ 0x80 : step);
    send(CmdParam, answer, true);
    if (step == uploadstep::End)
        emit status(
            QStringLiteral("upload %1\n%2")
                .arg(complete ? QStringLiteral("complete") : QStringLiteral("ended with steps missing"))
                .arg(dump));
}

void InstrumentWorker::handleFirmware(const QByteArray &packet)
{
    // Count and closed state are read under the same lock as accept(), so they match this packet.
    FirmwareLoader::Result result;
    int chunks;
    bool closed;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        result = shared_->firmware.accept(packet);
        chunks = shared_->firmware.chunkCount();
        closed = shared_->firmware.closed();
    }
    switch (result) {
    case FirmwareLoader::Result::Info:
        emit status(QStringLiteral("firmware: info packet"));
        break;
    case FirmwareLoader::Result::Closing:
        // Closing packets report only once the loader has counted two of them.
        if (closed)
            emit status(QStringLiteral("firmware: %1 chunk(s) received, closed").arg(chunks));
        break;
    case FirmwareLoader::Result::Rejected:
        emit status(QStringLiteral("firmware: rejected packet %1").arg(hex(packet)));
        break;
    default:
        break;
    }
}
