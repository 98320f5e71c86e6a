#include "simulatedinstrument.h"

#include "instrumentworker.h"
#include "simshared.h"

#include <QThread>

// Keeps the simulator's state in a SimShared object held by a shared pointer and given to the
// worker, so both threads reach the same data under its mutex. start() creates a thread, moves a
// new worker into it and blocks until the worker's openPort returns; stop() blocks on the worker's
// shutdown, then quits and joins the thread. Every getter locks the mutex and returns a copy;
// setOptions and vanish store under the lock and then queue a call to the worker without waiting
// for it.
SimulatedInstrument::SimulatedInstrument(const SimOptions &options, QObject *parent)
    : QObject(parent)
    , shared_(std::make_shared<SimShared>())
{
    shared_->options = options;
}

SimulatedInstrument::~SimulatedInstrument()
{
    stop();
}

bool SimulatedInstrument::start()
{
    // Already running counts as success; a second worker is never made.
    if (thread_)
        return true;
    // Has no parent; stop() deletes it.
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("kvr-sim"));
    worker_ = new InstrumentWorker(shared_);
    worker_->moveToThread(thread_);
    // The worker ends in its own thread, as it lived: deleted when the thread finishes.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Direct connections re-emit the worker's signals at once in the simulator's thread instead of
    // queueing them to the thread this object lives in.
    connect(worker_, &InstrumentWorker::hostFrame, this, &SimulatedInstrument::hostFrameReceived,
        Qt::DirectConnection);
    connect(
        worker_, &InstrumentWorker::status, this, &SimulatedInstrument::statusMessage, Qt::DirectConnection);
    thread_->start();
    bool opened = false;
    // Runs openPort in the worker's thread and waits for its result, which is why start must not
    // be called from that thread.
    QMetaObject::invokeMethod(worker_, "openPort", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, opened));
    if (!opened) {
        // Tears the thread down again so that thread_ is null and a later start() can try afresh.
        stop();
        return false;
    }
    return true;
}

void SimulatedInstrument::stop()
{
    if (!thread_)
        return;
    // A blocking queued call into the calling thread, or wait() on it, would never return.
    if (QThread::currentThread() == thread_) {
        qWarning("SimulatedInstrument::stop() called from the simulator's own thread; ignored");
        return;
    }
    // The worker shuts down before its event loop is told to quit.
    QMetaObject::invokeMethod(worker_, "shutdown", Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait(); // the worker has been deleted in its thread by now
    worker_ = nullptr;
    delete thread_;
    thread_ = nullptr;
}

bool SimulatedInstrument::isRunning() const
{
    return thread_ != nullptr;
}

QString SimulatedInstrument::portName() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->portName;
}

QString SimulatedInstrument::errorString() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->error;
}

void SimulatedInstrument::setOptions(const SimOptions &options)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->options = options;
    }
    // Without a worker the options only wait in the shared state.
    if (worker_)
        QMetaObject::invokeMethod(worker_, "applyOptions", Qt::QueuedConnection);
}

SimOptions SimulatedInstrument::options() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->options;
}

void SimulatedInstrument::vanish(int forMs)
{
    if (!worker_)
        return;
    {
        // Seen as gone at once by the caller, not only when the thread gets to it.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->present = false;
    }
    // Queued: returns before the worker has closed anything.
    QMetaObject::invokeMethod(worker_, "vanish", Qt::QueuedConnection, Q_ARG(int, forMs));
}

bool SimulatedInstrument::isPresent() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->present;
}

UploadedParameters SimulatedInstrument::uploaded() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->uploaded;
}

double SimulatedInstrument::pressure() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The noise-free model value at the shared clock's current time.
    return shared_->model.pressureAt(shared_->now());
}

QList<QByteArray> SimulatedInstrument::hostFrames() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A list of its own: a shared one would be released by the caller while the
    // simulator's thread grows it, which the thread checker cannot tell from a race.
    QList<QByteArray> frames = shared_->hostFrames;
    frames.detach();
    return frames;
}

void SimulatedInstrument::clearHostFrames()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->hostFrames.clear();
}

int SimulatedInstrument::heartbeatCount() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->heartbeats;
}

SimStats SimulatedInstrument::stats() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->stats;
}

QByteArray SimulatedInstrument::firmwareInfo() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->firmware.info();
}

QByteArray SimulatedInstrument::firmwarePayload() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->firmware.payload();
}

int SimulatedInstrument::firmwareBadPackets() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->firmware.badPackets();
}

QList<int> SimulatedInstrument::firmwareMissingChunks() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->firmware.missingChunks();
}

bool SimulatedInstrument::writeFirmware(const QString &path, QString *error) const
{
    // A copy, so the file is written without holding the mutex and the simulator's thread is not
    // blocked during disk I/O.
    FirmwareLoader copy;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        copy = shared_->firmware;
    }
    return copy.write(path, error);
}
