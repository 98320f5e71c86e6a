#include "benchsession.h"

#include "cfixture.h"
#include "leakrate.h"
#include "notices.h"
#include "resultrecorder.h"
#include "runstarter.h"
#include "telvo.h"

#include <QDebug>
#include <QSettings>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

BenchSession::BenchSession(QObject *parent)
    : QObject(parent)
    , benchText(QSysInfo::machineHostName())
{
    serial = new Telvo(this);
    serial->setReadSize(20);
    fixtureObject = new CFixture(this);
    fixtureObject->serial = serial;
}

BenchSession::~BenchSession()
{
    releaseRecorder();
}

RunStarter *BenchSession::runStarter()
{
    if (!starter && fixtureObject) {
        starter = new RunStarter(fixtureObject, this);
        // Before any client's: the session's state is set when they look at it.
        connect(starter, &RunStarter::uploadStarted, this, &BenchSession::onUploadStarted);
        connect(starter, &RunStarter::uploadFinished, this, &BenchSession::onUploadFinished);
    }
    return starter;
}

void BenchSession::setStoreSettings(const StoreSettings &settings)
{
    store = settings;
    bands.setLoader(BandWatch::storeLoader(settings));
    if (recorder)
        recorder->setSettings(settings);
}

ResultRecorder *BenchSession::resultRecorder()
{
    if (!recorder) {
        recorder = new ResultRecorder(store);
        connect(recorder, &ResultRecorder::recorded, this, &BenchSession::resultRecorded);
        connect(recorder, &ResultRecorder::failed, this, &BenchSession::resultFailed);
        connect(recorder, &ResultRecorder::unstoredChanged, this, &BenchSession::unstoredChanged);
        connect(recorder, &ResultRecorder::forwarded, this, &BenchSession::resultsForwarded);
        connect(recorder, &ResultRecorder::serverReachable, this, &BenchSession::serverReachable);
    }
    return recorder;
}

void BenchSession::releaseRecorder()
{
    // Results handed over are written before the recorder's thread ends.
    delete recorder;
    recorder = nullptr;
}

QString BenchSession::loginUser()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
#ifdef Q_OS_UNIX
    // A program started by a service manager may have no USER in its environment.
    if (name.isEmpty())
        if (const passwd *entry = getpwuid(getuid()))
            name = QString::fromLocal8Bit(entry->pw_name);
#endif
    return name;
}

QString BenchSession::operatorFromSettings(const QSettings &settings)
{
    const QString typed = settings.value(QStringLiteral("operatorName")).toString().trimmed();
    return typed.isEmpty() ? loginUser() : typed;
}

bool BenchSession::isRunReport(int code)
{
    return code == NoticeJudgment || code == NoticeTaskEnd || code == NoticeHoldTime || code == NoticeTimeout
        || code == NoticeTestStopped;
}

bool BenchSession::takeNotice(int code, const QString &text)
{
    if (!fixtureObject)
        return false; // shut down: the workers are gone
    // A run cut off by a loss may have queued its last reports (its own end
    // for want of pressure, say) before its worker was stopped: the run is
    // over and stays "not judged".
    if (cutOff && isRunReport(code)) {
        qDebug() << "late report of a run cut off:" << code << text;
        return false;
    }
    switch (code) {
    case NoticeTaskEnd:
        fixtureObject->stopWorkThread();
        // A verdict left its text; a stop request none.
        finishRun(fixtureObject->judgeResult.isEmpty() ? QString::fromLatin1(ResultVerdict::Stopped)
                                                       : fixtureObject->judgeResult);
        break;
    case NoticeLinkLost:
        serial->stop();
        fixtureObject->stopWorkThread();
        cutOff = active;
        finishRun(fixtureObject->judgeResult.isEmpty() ? QString::fromLatin1(ResultVerdict::LinkLost)
                                                       : fixtureObject->judgeResult);
        running = false;
        emit linkChanged(false);
        break;
    case NoticeTimeout:
        fixtureObject->stopWorkThread();
        fixtureObject->judgeResult = text;
        running = false;
        finishRun(text);
        break;
    case NoticeTestStarted:
        serial->reset();
        fixtureObject->clearRecord();
        cutOff = false;
        running = true;
        active = true;
        startUtc
            = fixtureObject->startTime.isValid() ? fixtureObject->startTime : QDateTime::currentDateTimeUtc();
        // The id is known from the start, so that a client can tie the
        // run's samples to the result stored at its end.
        currentRunId = QUuid::createUuid();
        runClock.start();
        emit runStarted(currentRunId);
        break;
    case NoticeSample:
        if (active)
            emit sampleTaken(currentRunId, double(runClock.elapsed()) / 1000.0, text.toDouble());
        break;
    case NoticeConnected:
        emit linkChanged(true);
        break;
    case NoticeTestStopped:
        fixtureObject->judgeResult = text;
        running = false;
        break;
    default:
        break;
    }
    return true;
}

void BenchSession::onUploadStarted(bool beforeRun)
{
    if (!beforeRun || !fixtureObject)
        return;
    // The start was pressed: what is shown from here on is the new run's.
    fixtureObject->clearRecord();
    cutOff = false;
    running = true;
}

void BenchSession::onUploadFinished(bool ok, bool beforeRun)
{
    // A failed upload before a run starts nothing.
    if (beforeRun && !ok)
        running = false;
}

QString BenchSession::modeText(int runMode)
{
    return QString::fromLatin1(runMode == 1 ? ResultMode::Pressure
            : runMode == 2                  ? ResultMode::Vacuum
                                            : ResultMode::Combined);
}

void BenchSession::finishRun(const QString &verdict)
{
    if (!active || !fixtureObject)
        return;
    active = false;
    CFixture *fixture = fixtureObject;
    const QList<float> samples = fixture->samples();
    // Each sample at the tick it was taken on: ticks without a reading leave gaps.
    const QList<double> seconds = fixture->sampleSeconds();
    const auto measure = [&](int phase) {
        const HoldSpan span = fixture->holdSpan(phase);
        return LeakRate::measure(samples, seconds, span.firstSample, span.lastSample);
    };
    const HoldPhase pressureHold = measure(CFixture::PressureHold);
    const HoldPhase vacuumHold = measure(CFixture::VacuumHold);
    fixture->pressureLeakRate = pressureHold.leakRate;
    fixture->vacuumLeakRate = vacuumHold.leakRate;

    TestResult result;
    result.id = currentRunId.isNull() ? QUuid::createUuid() : currentRunId;
    result.timeUtc = startUtc;
    result.endUtc = QDateTime::currentDateTimeUtc();
    result.host = benchText;
    result.port = serial ? serial->portName() : QString();
    // The name and values the instrument ran with.
    RunStarter *runs = runStarter();
    result.fixtureName = runs ? runs->runFixtureName() : fixture->fixtureName;
    result.params = runs ? runs->runParams() : fixture->params;
    result.unit = fixture->unitSetting.unit;
    result.rate = fixture->unitSetting.rate;
    result.mode = modeText(fixture->runMode);
    result.verdict = verdict;
    // The part the run was started for, whatever the screen's field holds by now.
    result.serialNumber = fixture->serialNumber;
    result.operatorName = operatorText;
    result.samples = samples;
    result.sampleCount = samples.size();
    result.pressureHold = pressureHold;
    result.vacuumHold = vacuumHold;
    result.bandNote = bands.noteFor(result);
    latest = result;
    resultRecorder()->record(result);
    emit runFinished(result);
}

void BenchSession::shutDown()
{
    if (!fixtureObject)
        return;
    fixtureObject->stopWorkThread();
    // A run cut short here is kept as stopped; the recorder writes it before it ends.
    finishRun(QString::fromLatin1(ResultVerdict::Stopped));
    // The starter stays for clients that still ask it; it finds no fixture.
    delete fixtureObject;
    fixtureObject = nullptr;
    delete serial;
    serial = nullptr;
}
