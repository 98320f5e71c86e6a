/*
 * Runs one test without a window and ends with an exit code. takeOptions reads and checks the
 * arguments. prepare resolves the template, applies the start refusals and builds a BenchSession
 * whose signals feed the handlers here. exec then spins a local event loop until done is emitted.
 * Control runs startSearch, onSearchNotice (which opens the found port), onNotice on connect,
 * startTest, onRunFinished, then onStored or onStoreFailed, and finally finish. The flags
 * finished, testStarted, runEnded and stopRequested are shared by every handler, and most handlers
 * return at once once finished is set. prepare must succeed before exec, because the handlers use
 * session.
 */
#include "commandrun.h"

#include "benchsession.h"
#include "cfixture.h"
#include "homepaths.h"
#include "notices.h"
#include "resultjson.h"
#include "resultrecorder.h"
#include "runstarter.h"
#include "searchthread.h"
#include "startchecks.h"
#include "telvo.h"
#include "templatelookup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace
{
// One name shared by addOptions and takeOptions, so the option is registered and read under the
// same string.
const char *const RunOption = "run";

// Gives report the mode's text before any run has produced a result.
QString modeName(int mode)
{
    return BenchSession::modeText(mode);
}

// Progress lines and errors stay in English whatever the system's language:
// scripts read them.
QString say(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

void CommandRun::addOptions(QCommandLineParser &parser)
{
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools; this lambda translates
    // them at run time in the same "main" context that exitCodesHelp uses.
    const auto help = [](const char *text) { return QCoreApplication::translate("main", text); };
    parser.addOption({ QString::fromLatin1(RunOption),
        help(QT_TRANSLATE_NOOP("main",
            "Runs one test without a window: TEMPLATE is a template name as the home page lists it, or a .tp "
            "file.")),
        QStringLiteral("TEMPLATE") });
    parser.addOption({ QStringLiteral("serial"),
        help(QT_TRANSLATE_NOOP("main", "With --run: the serial number of the part.")),
        QStringLiteral("TEXT") });
    parser.addOption({ QStringLiteral("port"),
        help(QT_TRANSLATE_NOOP("main",
            "With --run: the instrument's port; it must answer the probe. Without it the ports are "
            "searched.")),
        QStringLiteral("NAME") });
    parser.addOption({ QStringLiteral("mode"),
        help(QT_TRANSLATE_NOOP("main", "With --run: combined (default), pressure or vacuum.")),
        QStringLiteral("MODE") });
    parser.addOption({ QStringLiteral("json"),
        help(QT_TRANSLATE_NOOP("main", "With --run or --stats: one JSON object on standard output at the end.")) });
    parser.addOption({ QStringLiteral("record"),
        help(QT_TRANSLATE_NOOP("main", "With --run: also write the run as a .kvr record.")),
        QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("search-seconds"),
        help(QT_TRANSLATE_NOOP("main", "With --run: how long to look for the instrument (default 10).")),
        QStringLiteral("S") });
    parser.addOption({ QStringLiteral("operator"),
        help(QT_TRANSLATE_NOOP("main",
            "With --run: the operator kept with the result (default: the window's setting, else the login "
            "name).")),
        QStringLiteral("NAME") });
}

QString CommandRun::exitCodesHelp()
{
    return QCoreApplication::translate("main",
        "Exit codes of --run: 0 Test pass; 1 Pressure fail, Vacuum fail or Test fail; 2 Test timeout;\n"
        "3 no instrument, port busy, upload failed or link lost; 4 stopped by SIGINT or SIGTERM;\n"
        "5 judged, but no store took the result (or the record was not written); 64 wrong arguments.");
}

CommandRun::CommandRun(QObject *parent)
    : QObject(parent)
{
}

// Disconnecting first keeps notices the thread still sends from reaching an object being
// destroyed; wait then blocks until the thread ends. search is a QPointer, so it is null once the
// thread has finished and been deleted.
CommandRun::~CommandRun()
{
    if (search) {
        disconnect(search, nullptr, this, nullptr);
        search->wait();
    }
}

// Every value is read before any check, and the checks run in order, so the first wrong argument
// is the one reported. serial and operator are trimmed, so a blank serial counts as none.
bool CommandRun::takeOptions(const QCommandLineParser &parser, QString *error)
{
    opts.templateArg = parser.value(QString::fromLatin1(RunOption));
    opts.serial = parser.value(QStringLiteral("serial")).trimmed();
    opts.port = parser.value(QStringLiteral("port"));
    opts.json = parser.isSet(QStringLiteral("json"));
    opts.recordFile = parser.value(QStringLiteral("record"));
    opts.operatorName = parser.value(QStringLiteral("operator")).trimmed();
    if (parser.isSet(QStringLiteral("serve"))) {
        *error = say("--run and --serve are two tasks: give one");
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = say("--run takes no record to show: %1")
                     .arg(parser.positionalArguments().join(QLatin1Char(' ')));
        return false;
    }
    // An option given with an empty value, as in --port "", is refused here rather than being
    // taken for "search all ports".
    if (parser.isSet(QStringLiteral("port")) && opts.port.isEmpty()) {
        *error = say("--port needs a port name");
        return false;
    }
    // The numbers match Options::mode: 7 combined, 1 pressure, 2 vacuum. Without --mode the
    // default of 7 stays.
    if (parser.isSet(QStringLiteral("mode"))) {
        const QString mode = parser.value(QStringLiteral("mode"));
        if (mode == QLatin1String("combined"))
            opts.mode = 7;
        else if (mode == QLatin1String("pressure"))
            opts.mode = 1;
        else if (mode == QLatin1String("vacuum"))
            opts.mode = 2;
        else {
            *error = say("--mode must be combined, pressure or vacuum, not \"%1\"").arg(mode);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("search-seconds"))) {
        bool ok = false;
        const double seconds = parser.value(QStringLiteral("search-seconds")).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
            *error = say("--search-seconds must be a number of seconds above 0 and up to 3600, not \"%1\"")
                         .arg(parser.value(QStringLiteral("search-seconds")));
            return false;
        }
        opts.searchSeconds = seconds;
    }
    if (parser.isSet(QStringLiteral("record")) && opts.recordFile.isEmpty()) {
        *error = say("--record needs a file name");
        return false;
    }
    return true;
}

// Touches no port: it fails with the reason (exit Usage) or leaves a session wired and ready for
// exec.
bool CommandRun::prepare(QString *error)
{
    if (opts.templateArg.trimmed().isEmpty()) {
        *error = say("--run needs a template name or a .tp file");
        return false;
    }
    // A template by the name the home page lists, or a file; its values as
    // the home page would upload them after selecting it.
    const TemplateLookup::Found found = TemplateLookup::find(opts.templateArg);
    if (!found.ok()) {
        *error = found.error;
        return false;
    }
    if (found.corrected)
        progress(say("warning: %1 holds values outside the editor's limits; they are run as the home page "
                     "corrects them")
                     .arg(QDir::toNativeSeparators(found.fileName)));
    fixtureName = found.content.fixtureName;
    params = found.content.params;

    // Only the first refusal is kept: the phase check comes first, then the serial check, then
    // config.ini's requireSerial, which applies only when no serial was given.
    QString refusal = StartChecks::phaseRefusal(params, opts.mode);
    if (refusal.isEmpty())
        refusal = StartChecks::serialRefusal(opts.serial);
    const QSettings config(HomePaths::configFile(), QSettings::IniFormat);
    if (refusal.isEmpty() && opts.serial.isEmpty()
        && config.value(QStringLiteral("results/requireSerial"), false).toBool())
        refusal = say("requireSerial is set in %1: give the part's serial number with --serial")
                      .arg(QDir::toNativeSeparators(HomePaths::configFile()));
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    // The record's folder and type are checked now, before the test, so a bad --record path cannot
    // be found only after a judged run.
    if (!opts.recordFile.isEmpty()) {
        const QFileInfo record(opts.recordFile);
        if (!record.absoluteDir().exists()) {
            *error = say("the folder of %1 does not exist").arg(QDir::toNativeSeparators(opts.recordFile));
            return false;
        }
        if (record.exists() && !record.isFile()) {
            *error = say("%1 is not a regular file").arg(QDir::toNativeSeparators(opts.recordFile));
            return false;
        }
    }

    // The display unit the window would show the run in, kept with the result.
    const QString unitName = config.value(QStringLiteral("DefaultUnits/current-unit"), QStringLiteral("kPa"))
                                 .toString()
                                 .trimmed();
    // Only "psi", in any case, picks psi; any other name, such as "bar", gets kPa scaling under
    // that name. The rate is read from the group named by the unit (for example kPa/Rate) and
    // replaces the default only when it is a positive number.
    unit = unitName.compare(QLatin1String("psi"), Qt::CaseInsensitive) == 0 ? UnitSetting::psi(unitName)
                                                                            : UnitSetting::kPa(unitName);
    bool rateOk = false;
    const double rate = config.value(unitName + QStringLiteral("/Rate")).toDouble(&rateOk);
    if (rateOk && rate > 0)
        unit.rate = rate;

    // The session is a child of this object and is shut down by finish. Each of its notice sources
    // and result signals is routed to a handler below.
    session = new BenchSession(this);
    session->setStoreSettings(StoreSettings::fromConfig(HomePaths::configFile()));
    session->setOperatorName(
        opts.operatorName.isEmpty() ? BenchSession::operatorFromSettings(QSettings()) : opts.operatorName);
    connect(session->serialWorker(), &Telvo::notice, this, &CommandRun::onNotice);
    connect(session->fixture(), &CFixture::notice, this, &CommandRun::onNotice);
    RunStarter *starter = session->runStarter();
    connect(starter, &RunStarter::uploadFinished, this, &CommandRun::onUploadFinished);
    connect(session, &BenchSession::runFinished, this, &CommandRun::onRunFinished);
    connect(session, &BenchSession::resultRecorded, this, &CommandRun::onStored);
    connect(session, &BenchSession::resultFailed, this, &CommandRun::onStoreFailed);
    return true;
}

// A second call after the end returns the same code without running again. The zero-delay timer
// starts the search from inside the loop, and loop.exec returns the code that done passes to exit.
int CommandRun::exec()
{
    if (exitCode >= 0)
        return exitCode;
    QEventLoop loop;
    connect(this, &CommandRun::done, &loop, &QEventLoop::exit);
    QTimer::singleShot(0, this, &CommandRun::startSearch);
    return loop.exec();
}

// Flushed after every line, so a script reading through a pipe sees each phase as soon as it
// happens.
void CommandRun::progress(const QString &line)
{
    std::fprintf(progressOut, "%s\n", qPrintable(line));
    std::fflush(progressOut);
}

// Called for the first search and for each retry. The clock starts only the first time, so every
// retry shares one deadline. Each call makes a new SearchThread that deletes itself when it
// finishes; search points at the latest one.
void CommandRun::startSearch()
{
    if (finished)
        return;
    if (!searchClock.isValid()) {
        searchClock.start();
        progress(
            opts.port.isEmpty() ? say("searching for the instrument") : say("probing %1").arg(opts.port));
    }
    auto *thread = new SearchThread(this);
    search = thread;
    if (!opts.port.isEmpty())
        thread->setCandidates({ opts.port });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &SearchThread::notice, this, &CommandRun::onSearchNotice);
    thread->start();
}

void CommandRun::onSearchNotice(int code, const QString &text)
{
    if (finished)
        return;
    // The notice's text is the port name. It is kept for report and for busy handling, and the
    // serial worker opens it, which ends the searching.
    if (code == NoticeDeviceFound) {
        foundPort = text;
        progress(say("instrument on %1").arg(text));
        session->serialWorker()->start(text);
        return;
    }
    // Only the last search's held ports count: a window's search holds each
    // port for a moment, and a port busy once may be free by the time out.
    busyPorts = search ? search->busyPorts() : QStringList();
    if (code == NoticePortBusy && busyPorts.isEmpty())
        busyPorts << text;
    // Any other notice from the search is ignored. These three mean that this search ended without
    // an instrument.
    if (code == NoticeNoDevice || code == NoticeNoPermission || code == NoticePortBusy) {
        if (code == NoticeNoPermission)
            progress(say("no permission for %1").arg(text));
        searchAgainOrGiveUp();
    }
}

// With the default of 10 seconds, searches repeat every 200 ms after the previous one ends until
// 10000 ms have passed. Then the reason is chosen in this order: busy ports, the named --port, or
// none found. Each of these exits Link.
void CommandRun::searchAgainOrGiveUp()
{
    if (searchClock.elapsed() < qint64(opts.searchSeconds * 1000)) {
        // A port held by a window's search is free again within a second.
        QTimer::singleShot(200, this, &CommandRun::startSearch);
        return;
    }
    if (!busyPorts.isEmpty())
        finish(
            Link, say("port busy: %1 is held by another program").arg(busyPorts.join(QStringLiteral(", "))));
    else if (!opts.port.isEmpty())
        finish(Link, say("no instrument answered on %1").arg(opts.port));
    else
        finish(Link, say("no instrument found"));
}

// wasActive is taken before takeNotice sees the notice, so a link loss is judged by the state the
// run was in when it came. Notices the session does not accept are ignored.
void CommandRun::onNotice(int code, const QString &text)
{
    if (finished)
        return;
    const bool wasActive = session->runActive();
    if (!session->takeNotice(code, text))
        return;
    switch (code) {
    case NoticeConnected:
        // portOpen keeps a repeated Connected notice from starting the test twice.
        if (!portOpen) {
            portOpen = true;
            // After every receiver of this notice: the starter forgets what
            // the instrument held when the port opens.
            QTimer::singleShot(0, this, &CommandRun::startTest);
        }
        break;
    case NoticeNoDevice:
        // The port that answered the search could not be opened after it
        // (another program took it in between): search again.
        if (!portOpen && !testStarted) {
            if (session->serialWorker()->lastOpen() == InstrumentPort::Access::Busy)
                busyPorts = QStringList { foundPort };
            searchAgainOrGiveUp();
        }
        break;
    case NoticeTestStarted:
        // A vacuum-only run starts by evacuating; pressure and combined runs start by
        // pressurising. holding is reset so the next countdown is announced again.
        phase = opts.mode == 2 ? 2 : 1;
        holding = false;
        progress(phase == 1 ? say("pressurising") : say("evacuating"));
        break;
    case NoticeHoldTime:
        // A second hold time during a combined run: the vacuum phase begins.
        if (opts.mode == 7 && phase == 1 && holding) {
            phase = 2;
            holding = false;
            progress(say("evacuating"));
        }
        break;
    case NoticeJudgment:
        // A countdown judgment looks like "12s": it starts with a digit, ends in 's' and has more
        // than one character. Only the first one in a phase prints "holding". For example, "5s"
        // matches, while "s" and "Pass" do not.
        if (!holding && text.endsWith(QLatin1Char('s')) && text.size() > 1 && text.at(0).isDigit()) {
            holding = true;
            progress(phase == 2 ? say("holding vacuum") : say("holding pressure"));
        }
        break;
    case NoticeLinkLost:
        // The loss text is kept for finish's message when the verdict turns out to be LinkLost.
        // Only a loss outside an active, unended run finishes here.
        lossText = text;
        if (!wasActive && !runEnded)
            finish(Link, say("link lost: %1").arg(text));
        break;
    default:
        break;
    }
}

// Runs on the zero-delay timer after the port opens. testStarted is set before start, so a signal
// that arrives from now on takes the stop path rather than ending at once.
void CommandRun::startTest()
{
    if (finished)
        return;
    RunStarter *starter = session->runStarter();
    starter->setSetup(fixtureName, params, unit);
    session->fixture()->serialNumber = opts.serial;
    progress(say("uploading %1").arg(fixtureName));
    testStarted = true;
    const RunStarter::StartOutcome outcome = starter->start(opts.mode);
    if (outcome == RunStarter::NoSetup || outcome == RunStarter::Busy)
        finish(Link, say("the instrument is busy"));
}

// Uploads that are not part of starting a run are ignored, as is a success. A failed upload after
// a stop request exits Signal, not Link.
void CommandRun::onUploadFinished(bool ok, bool beforeRun)
{
    if (finished || !beforeRun)
        return;
    if (ok) {
        progress(say("uploaded"));
        return;
    }
    if (stopRequested)
        finish(Signal, say("stopped by a signal before the run began"));
    else
        finish(Link, say("upload failed"));
}

// The result is kept and the code waits for the store. If neither onStored nor onStoreFailed has
// answered within storeWaitMs (30000 ms by default), the silence counts as a store failure, which
// exits NotStored.
void CommandRun::onRunFinished(const TestResult &finishedResult)
{
    result = finishedResult;
    haveResult = true;
    runEnded = true;
    progress(say("verdict: %1").arg(result.verdict));
    // The end of the run is told when the store has answered, or has not in time.
    QTimer::singleShot(storeWaitMs, this, [this] {
        if (!finished && !stored && storeError.isEmpty())
            onStoreFailed(result.id, say("the results store did not answer in time"));
    });
}

// The id check ignores store answers for any other result. pending means the row was kept locally
// while the settings name a remote store. The exit code then comes from the verdict.
void CommandRun::onStored(const QUuid &id, bool remote)
{
    if (!haveResult || id != result.id || finished)
        return;
    stored = true;
    pending = !remote && session->storeSettings().isRemote();
    if (pending)
        progress(say("stored locally; sent on once the server answers"));
    finish(verdictCode(result.verdict));
}

void CommandRun::onStoreFailed(const QUuid &id, const QString &error)
{
    if (!haveResult || id != result.id || finished)
        return;
    storeError = error;
    progress(say("result not stored: %1").arg(error));
    finish(NotStored, say("result not stored: %1").arg(error));
}

// Matches exact verdict strings. Any verdict not listed, such as "Pressure fail" or "Vacuum fail",
// gives Fail.
int CommandRun::verdictCode(const QString &verdict) const
{
    if (verdict == QLatin1String("Test pass"))
        return Pass;
    if (verdict == QLatin1String("Test timeout"))
        return Timeout;
    if (verdict == QLatin1String(ResultVerdict::LinkLost))
        return Link;
    if (verdict == QLatin1String(ResultVerdict::Stopped))
        return Signal;
    return Fail;
}

// stopRequested is set even when the run has already finished, which makes finish's exit Signal
// for any later caller. A second signal calls _Exit, which skips the event loop, the JSON report
// and the session shutdown.
void CommandRun::onStopSignal(int number)
{
    ++signalCount;
    if (signalCount > 1) {
        // A second signal ends at once.
        std::fprintf(progressOut, "%s\n", qPrintable(say("signal %1 again: ending now").arg(number)));
        std::fflush(progressOut);
        std::_Exit(Signal);
    }
    progress(say("signal %1: stopping").arg(number));
    stopRequested = true;
    if (finished)
        return;
    // Before the upload starts there is no instrument run to stop, so the command ends at once.
    if (!testStarted || !session) {
        finish(Signal, say("stopped by a signal before the run began"));
        return;
    }
    // As the stop button: the instrument is told to hold and end, so the fixture vents.
    emit session->fixture()->notice(NoticeTestStopped, QString());
    // If the run has not ended within StopWaitMs (3000 ms), the session is shut down. The command
    // finishes as stopped unless the shutdown itself ended the run.
    QTimer::singleShot(StopWaitMs, this, [this] {
        if (finished || runEnded)
            return;
        qDebug() << "the run did not end in time after the stop";
        session->shutDown();
        if (!runEnded)
            finish(Signal, say("stopped by a signal"));
    });
}

// Runs once; later calls return at once. The exit code is overridden in this order: a stop request
// gives Signal, a LinkLost verdict gives Link, and a result not stored gives NotStored unless the
// code is already Link. For example, a "Test pass" whose store failed reaches here as NotStored
// and exits 5.
void CommandRun::finish(int code, const QString &error)
{
    if (finished)
        return;
    finished = true;
    // Where two apply, the first of these wins, then the verdict's.
    int exit = code;
    if (stopRequested)
        exit = Signal;
    else if (haveResult && result.verdict == QLatin1String(ResultVerdict::LinkLost))
        exit = Link;
    else if (haveResult && !stored && code != Link)
        exit = NotStored;
    errorText = error;
    if (errorText.isEmpty() && stopRequested)
        errorText = say("stopped by a signal");
    if (errorText.isEmpty() && haveResult && result.verdict == QLatin1String(ResultVerdict::LinkLost))
        errorText = say("link lost during the run: %1").arg(lossText);
    // The record is written only for a judged run. A failed write changes Pass, Fail or Timeout
    // into NotStored, but Signal and Link are kept.
    if (haveResult && !opts.recordFile.isEmpty()) {
        QString recordError;
        if (session->fixture() && session->fixture()->saveRecord(opts.recordFile, &recordError)) {
            progress(say("record written to %1").arg(QDir::toNativeSeparators(opts.recordFile)));
        } else {
            if (recordError.isEmpty())
                recordError = say("the run's record is gone");
            const QString message = say("record not written to %1: %2")
                                        .arg(QDir::toNativeSeparators(opts.recordFile), recordError);
            progress(message);
            if (errorText.isEmpty())
                errorText = message;
            if (exit != Signal && exit != Link)
                exit = NotStored;
        }
    }
    if (!errorText.isEmpty() && exit != Pass)
        progress(say("error: %1").arg(errorText));
    exitCode = exit;
    // The JSON line is written after the exit code and error text are settled, and before the
    // session is shut down.
    if (opts.json) {
        std::fprintf(jsonOut, "%s\n", QJsonDocument(report()).toJson(QJsonDocument::Compact).constData());
        std::fflush(jsonOut);
    }
    if (session) {
        // The port closes (the instrument is let go) and the recorder writes what it holds.
        session->shutDown();
        session->releaseRecorder();
    }
    // Ends exec's event loop, which returns this code.
    emit done(exit);
}

// Without a result, the fields show what was asked for: template values, serial, mode, operator,
// bench and found port. stored, pending and error are added to what ResultJson gives, and error is
// JSON null when there is none.
QJsonObject CommandRun::report() const
{
    // The run's own fields as every line client gets them; before a run, what
    // was asked for.
    TestResult shown = result;
    if (!haveResult) {
        shown = TestResult();
        shown.fixtureName = fixtureName;
        shown.params = params;
        shown.serialNumber = opts.serial;
        shown.mode = modeName(opts.mode);
        shown.operatorName = session ? session->operatorName() : opts.operatorName;
        shown.host = session ? session->benchName() : QString();
        shown.port = foundPort;
    }
    QJsonObject o = ResultJson::of(shown);
    o.insert(QStringLiteral("stored"), stored);
    o.insert(QStringLiteral("pending"), pending);
    o.insert(
        QStringLiteral("error"), errorText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(errorText));
    return o;
}
