/*
 * Keeps the line's view of one bench session. It turns the session's and run starter's signals
 * into a State, a verdict and leak rates, and checks and carries out the starts, stops and
 * acknowledges that line interfaces ask for. Each change that may alter the state ends in refresh,
 * which recomputes the state from its flags and the session and emits only when the state or
 * fixture name moved; a one-second timer also calls it. A line start sets lineRun and goes through
 * upload and run, then waits for the finished run's store answer or the store timer, after which
 * awaitingAck holds it in Done until acknowledge.
 */
#include "linestation.h"

#include "benchsession.h"
#include "cfixture.h"
#include "engine/notices.h"
#include "runstarter.h"
#include "startchecks.h"
#include "telvo.h"
#include "templatelookup.h"

#include "linelog.h"

Q_LOGGING_CATEGORY(lcLine, "kvr.line")

namespace
{
// What the serial registers can carry and a label can print: no control
// characters, no bytes above 0x7E.
bool isPrintableAscii(const QString &text)
{
    // Each character must lie in 0x20..0x7E; an empty text passes, so an empty serial is judged
    // later against requireSerial.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}
} // namespace

int LineStation::controllerMode(int lineMode)
{
    // Line modes 1 and 2 pass through, line mode 0 gives 7, and any other value gives 0, which
    // start refuses.
    switch (lineMode) {
    case 0:
        return 7;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 0;
    }
}

QString LineStation::stateName(State state)
{
    // Ready and Error both fall through to "ready".
    switch (state) {
    case Busy:
        return QStringLiteral("busy");
    case Done:
        return QStringLiteral("done");
    case NoInstrument:
        return QStringLiteral("no-instrument");
    case Ready:
    case Error:
        break;
    }
    return QStringLiteral("ready");
}

int LineStation::verdictCode(const QString &verdictText)
{
    // Verdict texts must match exactly; any other text, including one in another case, gives
    // NoVerdict.
    if (verdictText == QLatin1String("Test pass"))
        return Pass;
    if (verdictText == QLatin1String("Pressure fail"))
        return PressureFail;
    if (verdictText == QLatin1String("Vacuum fail") || verdictText == QLatin1String("Test fail"))
        return VacuumFail;
    if (verdictText == QLatin1String("Test timeout"))
        return Timeout;
    if (verdictText == QLatin1String(ResultVerdict::Stopped))
        return Stopped;
    if (verdictText == QLatin1String(ResultVerdict::LinkLost))
        return LinkLost;
    return NoVerdict;
}

LineStation::LineStation(BenchSession *benchSession, const LineConfig &config, QObject *parent)
    : QObject(parent)
    , session(benchSession)
    , cfg(config)
    , pressureRate(qQNaN())
    , vacuumRate(qQNaN())
{
    // For receivers in other threads (a publisher's network thread).
    qRegisterMetaType<LineStation::State>();
    qRegisterMetaType<LineStation::StartError>();
    // On timeout the awaited run counts as not stored.
    storeTimer.setSingleShot(true);
    // Catches what changes without a signal: the port closed by the client.
    watchTimer.setInterval(1000);
    connect(&watchTimer, &QTimer::timeout, this, &LineStation::refresh);
    watchTimer.start();
    connect(&storeTimer, &QTimer::timeout, this, [this] { onStoreAnswer(storing, false); });
    if (!session)
        return;
    // Taken once here; linkChanged keeps it current afterwards, and linkIsUp also checks that the
    // port is still open.
    linkUp = session->serialWorker() && session->serialWorker()->isOpen();
    connect(session, &BenchSession::linkChanged, this, [this](bool up) {
        linkUp = up;
        refresh();
    });
    connect(session, &BenchSession::runStarted, this, &LineStation::onRunStarted);
    // Only the third value, in kPa, is kept as the current pressure.
    connect(session, &BenchSession::sampleTaken, this, [this](const QUuid &, double, double kPa) {
        pressure = kPa;
        emit pressureChanged(kPa);
    });
    connect(session, &BenchSession::runFinished, this, &LineStation::onRunFinished);
    connect(
        session, &BenchSession::resultRecorded, this, [this](const QUuid &id) { onStoreAnswer(id, true); });
    connect(session, &BenchSession::resultFailed, this, [this](const QUuid &id, const QString &why) {
        // Only a failure of the awaited run is logged; onStoreAnswer ignores answers for other
        // ids.
        if (id == storing)
            qCWarning(lcLine) << "result not stored:" << why;
        onStoreAnswer(id, false);
    });
    RunStarter *starter = session->runStarter();
    // An upload before a run counts as the run's start, so the verdict and refusal are cleared as
    // the upload begins.
    connect(starter, &RunStarter::uploadStarted, this, [this](bool beforeRun) {
        if (beforeRun)
            onRunStarted();
    });
    connect(starter, &RunStarter::uploadFinished, this, &LineStation::onUploadFinished);
    // The stop button's request (no text) before the run began cancels the
    // upload: the start was stopped, the upload did not fail.
    connect(session->fixture(), &CFixture::notice, this, [this](int code, const QString &text) {
        // The flag is set only for a line start whose run has not begun, that is while its upload
        // goes.
        if (code == NoticeTestStopped && text.isEmpty() && lineRun && session && !session->runActive())
            stopBeforeRun = true;
    });
    // Set without emitting, since no receiver is connected yet.
    shown = computeState();
}

LineStation::~LineStation() = default;

QString LineStation::fixtureName() const
{
    if (!session)
        return QString();
    RunStarter *starter = session->runStarter();
    return starter && starter->hasSetup() ? starter->setupName() : QString();
}

bool LineStation::linkIsUp() const
{
    // A port the client closed (to update the firmware, say) sends no notice.
    return linkUp && session && session->serialWorker() && session->serialWorker()->isOpen();
}

bool LineStation::busyNow() const
{
    if (!session)
        return false;
    RunStarter *starter = session->runStarter();
    // Busy also covers the time between a run's end and its store answer, while storing holds that
    // run's id.
    return session->runGoing() || (starter && starter->isUploading()) || !storing.isNull();
}

LineStation::State LineStation::computeState() const
{
    // The order decides which state wins: a busy bench shows Busy even with a refusal pending, and
    // Done is shown ahead of a lost link so a waiting result is not hidden behind NoInstrument.
    if (!session || !session->fixture())
        return NoInstrument;
    if (busyNow())
        return Busy;
    if (awaitingAck)
        return Done;
    if (!linkIsUp())
        return NoInstrument;
    if (refused)
        return Error;
    return Ready;
}

void LineStation::refresh()
{
    const State now = computeState();
    const QString name = fixtureName();
    // Nothing is emitted when neither state nor fixture moved, so the watch timer's call each
    // second stays silent unless something changed.
    if (now == shown && name == shownFixture)
        return;
    if (now != shown)
        qCInfo(lcLine).noquote() << "state" << stateName(now) << (now == Error ? "(error)" : "");
    shown = now;
    shownFixture = name;
    emit stateChanged(now, name);
}

LineStation::StartError LineStation::findProgram(int program, Setup *setup, QString *reason) const
{
    // A program number missing from the map gives an empty name and is treated as not named.
    const QString name = cfg.programs.value(program);
    if (name.isEmpty()) {
        *reason = QStringLiteral("program %1 is not named in config.ini").arg(program);
        return ErrorUnknownProgram;
    }
    const TemplateLookup::Found found = TemplateLookup::find(name, cfg.templateDir);
    if (!found.ok()) {
        *reason = QStringLiteral("program %1 (%2): %3").arg(program).arg(name, found.error);
        return ErrorUnknownProgram;
    }
    // The fixture name stored in the template is used, not the config.ini text, which may differ
    // from it in case.
    setup->name = found.content.fixtureName;
    setup->params = found.content.params;
    return ErrorNone;
}

void LineStation::applySetup(const Setup &setup, bool announceAlways)
{
    RunStarter *starter = session->runStarter();
    // selectProgram announces the setup every time; start announces it only when the name or
    // parameters differ from the starter's current setup.
    const bool changed = !starter->hasSetup() || starter->setupName() != setup.name
        || !(starter->setupParams() == setup.params);
    // As "Setup project": the next run starts with these values, and nothing of
    // the last run may be saved under them.
    starter->setSetup(setup.name, setup.params, cfg.unit);
    CFixture *fixture = session->fixture();
    // Clearing the record, serial number and start time keeps data of an earlier run from being
    // saved under the new setup.
    fixture->clearRecord();
    fixture->fixtureName = setup.name;
    fixture->params = setup.params;
    fixture->unitSetting = cfg.unit;
    fixture->serialNumber.clear();
    fixture->startTime = QDateTime();
    if (changed || announceAlways)
        emit setupChanged(setup.name);
    refresh();
}

LineStation::StartError LineStation::selectProgram(int program)
{
    if (!session || !session->fixture())
        return ErrorNoInstrument;
    // Unlike start, no link is needed: a setup can be chosen before the instrument connects.
    if (busyNow() || awaitingAck)
        return ErrorBusy;
    Setup setup;
    QString reason;
    const StartError found = findProgram(program, &setup, &reason);
    if (found != ErrorNone) {
        qCWarning(lcLine).noquote() << reason;
        return found;
    }
    qCInfo(lcLine).noquote() << "program" << program << "sets up" << setup.name;
    applySetup(setup, true);
    return ErrorNone;
}

LineStation::StartError LineStation::start(int program, int mode, const QString &serial)
{
    // Bench state is checked before the inputs; each refusal shows as Error until the next start
    // that is taken, or until an acknowledge.
    if (!session || !session->fixture())
        return refuse(ErrorNoInstrument, QStringLiteral("the bench is shut down"));
    if (busyNow())
        return refuse(ErrorBusy, QStringLiteral("a run is under way"));
    if (awaitingAck)
        return refuse(ErrorBusy, QStringLiteral("the last result waits for its acknowledge"));
    if (!linkIsUp())
        return refuse(ErrorNoInstrument, QStringLiteral("no instrument is connected"));
    const int runMode = controllerMode(mode);
    // An unknown line mode such as 3 gives 0 and is refused before the serial number is looked at.
    if (runMode == 0)
        return refuse(ErrorUnknownProgram, QStringLiteral("mode %1 is not 0, 1 or 2").arg(mode));
    if (!isPrintableAscii(serial))
        return refuse(ErrorSerialRefused, QStringLiteral("the serial number is not printable ASCII"));
    const QString part = serial.trimmed();
    // The bench's own serial rule is asked first; only when it passes is an empty serial refused
    // because of requireSerial.
    QString refusal = StartChecks::serialRefusal(part);
    if (refusal.isEmpty() && part.isEmpty() && cfg.requireSerial)
        refusal = QStringLiteral("requireSerial is set and the serial number is empty");
    if (!refusal.isEmpty())
        return refuse(ErrorSerialRefused, refusal);

    RunStarter *starter = session->runStarter();
    Setup setup;
    // Program 0 runs whatever is set up already, whether by selectProgram or at the window.
    if (program == 0) {
        if (!starter->hasSetup())
            return refuse(ErrorUnknownProgram, QStringLiteral("program 0, and no template is set up"));
        setup.name = starter->setupName();
        setup.params = starter->setupParams();
    } else {
        const StartError found = findProgram(program, &setup, &refusal);
        if (found != ErrorNone)
            return refuse(found, refusal);
    }
    // phaseRefusal judges from the parameters whether this mode can run; its refusal is reported
    // as ErrorUnknownProgram.
    refusal = StartChecks::phaseRefusal(setup.params, runMode);
    if (!refusal.isEmpty())
        return refuse(ErrorUnknownProgram, refusal);

    // The setup is applied only after every check has passed, so a refused start leaves the
    // earlier setup in place.
    if (program != 0)
        applySetup(setup, false);
    // lineRun is set before the starter is asked, so onRunStarted, reached through the starter's
    // signals, keeps treating the run as a line run.
    error = ErrorNone;
    refused = false;
    awaitingAck = false;
    stopBeforeRun = false;
    lineRun = true;
    setStatus(NoVerdict, qQNaN(), qQNaN());
    // The run keeps the part it was started for.
    session->fixture()->serialNumber = part;
    qCInfo(lcLine).noquote() << "start" << setup.name << "mode" << mode << "serial" << part;
    const RunStarter::StartOutcome outcome = starter->start(runMode);
    // Only NoSetup and Busy count as not taken; every other outcome is treated as a start that was
    // taken.
    if (outcome == RunStarter::NoSetup || outcome == RunStarter::Busy) {
        lineRun = false;
        return refuse(ErrorBusy, QStringLiteral("the bench did not take the start"));
    }
    refresh();
    return ErrorNone;
}

LineStation::StartError LineStation::refuse(StartError code, const QString &reason)
{
    qCWarning(lcLine).noquote() << "start refused:" << reason;
    error = code;
    // With refused set, computeState gives Error once the bench is idle.
    refused = true;
    emit statusChanged();
    emit startRefused(code, reason);
    refresh();
    return code;
}

bool LineStation::stop()
{
    // A run that has already ended and is only being stored cannot be stopped.
    if (!session || !session->fixture() || !busyNow() || !storing.isNull())
        return false;
    qCInfo(lcLine) << "stop";
    // The stop button's own notice, with empty text, so a stop during a line upload also sets
    // stopBeforeRun through the constructor's handler.
    emit session->fixture()->notice(NoticeTestStopped, QString());
    return true;
}

void LineStation::acknowledge()
{
    if (!awaitingAck && !refused)
        return;
    awaitingAck = false;
    refused = false;
    refresh();
}

void LineStation::onRunStarted()
{
    // Another start took the bench: the line's result no longer waits, and
    // the verdict is no longer that of the run going.
    if (!lineRun)
        awaitingAck = false;
    // A start that is taken clears an earlier refusal, whoever started it.
    refused = false;
    setStatus(NoVerdict, qQNaN(), qQNaN());
    refresh();
}

void LineStation::onUploadFinished(bool ok, bool beforeRun)
{
    // A successful upload, one not before a run, or one not started from the line needs only a
    // refresh.
    if (ok || !beforeRun || !lineRun) {
        refresh();
        return;
    }
    // A stop request that cancelled the upload reaches this object after the
    // starter has reported the upload: decide once every receiver has seen it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // By the time the queued call runs, a run may have begun or the line run ended; then
            // there is nothing to decide.
            if (!lineRun || busyNow())
                return;
            lineRun = false;
            // An upload cancelled by the stop button counts as a stop, so no Error is shown.
            if (!stopBeforeRun) {
                qCWarning(lcLine) << "start refused: the upload failed";
                error = ErrorUploadFailed;
                refused = true;
                emit statusChanged();
            }
            stopBeforeRun = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void LineStation::onRunFinished(const TestResult &result)
{
    // Counts every finished run, from the line or the window; being a quint32 it wraps after 2^32
    // runs.
    ++finished;
    setStatus(verdictCode(result.verdict), result.pressureHold.leakRatePaPerS(),
        result.vacuumHold.leakRatePaPerS());
    // The bench stays Busy until resultRecorded, resultFailed or the store timer answers for this
    // id.
    storing = result.id;
    storeTimer.start(storeWaitMs);
    refresh();
}

void LineStation::onStoreAnswer(const QUuid &id, bool ok)
{
    // A null id, such as the store timer firing with nothing awaited, or an answer for another run
    // is ignored.
    if (id.isNull() || id != storing)
        return;
    storing = QUuid();
    storeTimer.stop();
    // Only a line run moves to Done; a run started at the window goes straight back to Ready.
    if (lineRun) {
        lineRun = false;
        awaitingAck = true;
        if (!ok) {
            // The result still waits in Done, now with ErrorNotStored, so the line learns that its
            // verdict was not kept.
            error = ErrorNotStored;
            emit statusChanged();
        }
    }
    refresh();
}

void LineStation::setStatus(int verdictCode, double pressureLeak, double vacuumLeak)
{
    // statusChanged is emitted on every call, even when the values are unchanged.
    lastVerdict = verdictCode;
    pressureRate = pressureLeak;
    vacuumRate = vacuumLeak;
    emit statusChanged();
}
