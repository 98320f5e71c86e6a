/*
 * Holds one fixture's record: name, values, units, verdict, leak rates and the run's samples with
 * their seconds and hold spans. It also owns the worker thread that runs either an upload or a
 * test controller. Only one worker exists at a time: each start first stops the previous one.
 * Samples, seconds and hold spans are read and written under one mutex, because the worker appends
 * while the main thread reads. record() and setRecord() copy the fields to and from a
 * FixtureRecord for saving, loading and export.
 */
#include "cfixture.h"

#include "cconfigure.h"
#include "ccontroller.h"
#include "records/excelreport.h"
#include "records/recordfiles.h"
#include "telvo.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

CFixture::CFixture(QObject *parent)
    : QObject(parent)
{
}

CFixture::~CFixture()
{
    // Ends the worker before the fixture, which the worker points to, is gone.
    stopWorkThread();
    serial = nullptr;
    qDebug() << "~CFixture";
}

void CFixture::startConfigure()
{
    // A worker left alive would keep receiving frames unreferenced.
    stopWorkThread();
    workThread = new QThread(this);
    auto *configure = new CConfigure(nullptr, this);
    worker = configure;
    connect(workThread, &QThread::finished, configure, &QObject::deleteLater);
    // Started from inside the new thread, so the answer timer belongs to the worker's thread.
    connect(workThread, &QThread::started, configure, &CConfigure::armAnswerTimer);
    if (serial) {
        connect(configure, &CConfigure::send2device, serial, &Telvo::writeData);
        connect(serial, &Telvo::postdata, configure, &CConfigure::on_device_postdata);
    }
    // The connections are made before the move; queued delivery then follows the worker into its
    // thread.
    configure->moveToThread(workThread);
    workThread->start(QThread::InheritPriority);
    // The opening frame is sent from this thread; the timer is left to the started slot above.
    if (workThread->isRunning())
        configure->startUpload();
}

void CFixture::startController(int mode)
{
    stopWorkThread();
    workThread = new QThread(this);
    auto *controller = new CController(nullptr, this);
    worker = controller;
    connect(workThread, &QThread::finished, controller, &QObject::deleteLater);
    if (serial) {
        connect(controller, &CController::send2device, serial, &Telvo::writeData);
        connect(serial, &Telvo::postdata, controller, &CController::on_device_postdata);
    }
    // The controller reacts only to later notices: a NoticeTestStarted sent after this call starts
    // the run.
    connect(this, &CFixture::notice, controller, &CController::onNotify);
    controller->mode = mode;
    // Kept for the result's mode text; startTime stamps the run unless the start notice finds it
    // invalid.
    runMode = mode;
    startTime = QDateTime::currentDateTimeUtc();
    controller->moveToThread(workThread);
    workThread->start(QThread::InheritPriority);
}

void CFixture::stopWorkThread()
{
    if (!workThread)
        return;
    if (!workThread->isRunning()) {
        // A thread that never started (or has ended) delivers no deferred
        // delete any more: the worker goes here, with the thread, once the
        // thread is through with any deletes of its own.
        workThread->wait();
        // The worker is held by a guarded pointer; data() is null if it has already been deleted.
        delete worker.data();
        delete workThread;
        workThread = nullptr;
        return;
    }
    // On a running thread, the finished signal's deferred delete removes the worker before wait()
    // returns.
    workThread->exit(0);
    workThread->wait();
    delete workThread;
    workThread = nullptr;
    qDebug() << "workThread will stop & return code:" << 0;
}

void CFixture::clearRecord()
{
    judgeResult.clear();
    // NaN marks a leak rate not yet measured.
    pressureLeakRate = vacuumLeakRate = qQNaN();
    std::lock_guard<std::mutex> locker(dataLock);
    data.clear();
    seconds.clear();
    holds[PressureHold] = holds[VacuumHold] = HoldSpan();
}

int CFixture::appendSample(float value, int second)
{
    std::lock_guard<std::mutex> locker(dataLock);
    // A negative second follows the last one, or is 0 for the first sample: seconds 0, 1, 4 get 5
    // next.
    if (second < 0)
        second = seconds.isEmpty() ? 0 : seconds.last() + 1;
    data.append(value);
    seconds.append(second);
    return data.size() - 1;
}

QList<double> CFixture::sampleSeconds() const
{
    std::lock_guard<std::mutex> locker(dataLock);
    QList<double> out;
    out.reserve(seconds.size());
    // Widened to double for the leak-rate measurement.
    for (int s : seconds)
        out.append(s);
    return out;
}

void CFixture::markHold(int phase, int sampleIndex)
{
    if (phase != PressureHold && phase != VacuumHold)
        return;
    std::lock_guard<std::mutex> locker(dataLock);
    HoldSpan &span = holds[phase];
    // An unset span takes this index as its first; each later call only moves the last.
    if (span.firstSample < 0)
        span.firstSample = sampleIndex;
    span.lastSample = sampleIndex;
}

HoldSpan CFixture::holdSpan(int phase) const
{
    if (phase != PressureHold && phase != VacuumHold)
        return HoldSpan();
    std::lock_guard<std::mutex> locker(dataLock);
    return holds[phase];
}

namespace
{
// The list's own storage, not a shared reference to it. Qt's implicit sharing
// checks its count without ordering, so a list shared between the worker that
// appends and a reader in another thread would not be safe even under the lock.
QList<float> ownCopy(const QList<float> &values)
{
    return QList<float>(values.cbegin(), values.cend());
}
} // namespace

QList<float> CFixture::samples() const
{
    std::lock_guard<std::mutex> locker(dataLock);
    return ownCopy(data);
}

void CFixture::setSamples(const QList<float> &values)
{
    QList<float> copy = ownCopy(values);
    // A record carries only values, so loaded samples get seconds 0, 1, 2 and so on.
    QList<int> evenly;
    evenly.reserve(copy.size());
    for (int i = 0; i < copy.size(); ++i)
        evenly.append(i);
    std::lock_guard<std::mutex> locker(dataLock);
    // The copies are built outside the lock, and only the swap runs under it.
    data.swap(copy);
    seconds.swap(evenly);
}

FixtureRecord CFixture::record() const
{
    FixtureRecord r;
    r.data = samples();
    r.params = params;
    r.unitSetting = unitSetting;
    r.fixtureName = fixtureName;
    r.judgeResult = judgeResult;
    r.pressureLeakRate = pressureLeakRate;
    r.vacuumLeakRate = vacuumLeakRate;
    r.serialNumber = serialNumber;
    r.startTime = startTime;
    return r;
}

void CFixture::setRecord(const FixtureRecord &r)
{
    setSamples(r.data);
    params = r.params;
    unitSetting = r.unitSetting;
    fixtureName = r.fixtureName;
    judgeResult = r.judgeResult;
    pressureLeakRate = r.pressureLeakRate;
    vacuumLeakRate = r.vacuumLeakRate;
    serialNumber = r.serialNumber;
    startTime = r.startTime;
}

bool CFixture::saveRecord(const QString &fileName, QString *error)
{
    return RecordFiles::writeJsonRecord(record(), fileName, error);
}

bool CFixture::loadRecord(const QString &fileName, int kind, QString *error)
{
    // Cleared first, so a read that leaves the samples alone shows no samples from the previous
    // run.
    clearRecord();
    if (kind == 0)
        return readJsonRecord(fileName, error);
    if (kind == 1)
        return readBinaryRecord(fileName, error);
    if (error)
        *error = tr("not a kind of record file");
    return false;
}

bool CFixture::readJsonRecord(const QString &fileName, QString *error)
{
    // Fields that the reader leaves alone keep the fixture's current values, and whatever was read
    // is applied even when the read reports failure.
    FixtureRecord r = record();
    const bool read = RecordFiles::readJsonRecord(r, fileName, error);
    setRecord(r);
    return read;
}

bool CFixture::readBinaryRecord(const QString &fileName, QString *error)
{
    FixtureRecord r = record();
    const bool read = RecordFiles::readBinaryRecord(r, fileName, error);
    setRecord(r);
    return read;
}

bool CFixture::exportExcel(const QString &fileName, QString *error)
{
    return ExcelReport::exportExcel(record(), fileName, QDateTime::currentDateTime(), error);
}
