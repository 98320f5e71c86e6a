/*
 * Runs the bench without a window: start builds a BenchSession from config.ini and gives up with
 * Usage or NotServing when no line interface is switched on or one fails to start; otherwise it
 * starts the line services and a LinkKeeper for the instrument link. exec runs a local event loop
 * until done is emitted, and done's code becomes the return value. The first stop signal sets
 * finishing and either waits for the running test to end, which onNotice then reports, or ends on
 * the next loop pass. finish, run from the destructor, stops the keeper, the line services and
 * then the session, in that order.
 */
#include "servecommand.h"

#include "benchsession.h"
#include "cfixture.h"
#include "homepaths.h"
#include "lineservices.h"
#include "linkkeeper.h"
#include "notices.h"
#include "telvo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <cstdlib>

void ServeCommand::addOptions(QCommandLineParser &parser)
{
    parser.addOption({ QStringLiteral("serve"),
        QCoreApplication::translate("main",
            "Serves the line interfaces config.ini switches on ([line] modbusPort, [mqtt] host) without a "
            "window, "
            "until SIGINT or SIGTERM.") });
}

ServeCommand::ServeCommand(QObject *parent)
    : QObject(parent)
{
}

ServeCommand::~ServeCommand()
{
    // Runs on every path, including a start that returned false before keeper was made, which is
    // why each step checks its pointer.
    finish();
}

bool ServeCommand::start(int *exitCode, QString *error)
{
    const QString config = HomePaths::configFile();
    session = new BenchSession(this);
    session->setStoreSettings(StoreSettings::fromConfig(config));
    // The operator name comes from the application's default QSettings, not from the config.ini
    // path read above.
    session->setOperatorName(BenchSession::operatorFromSettings(QSettings()));
    lines = new LineServices(session, config, this);
    // A session built before this check is left for finish to shut down.
    if (!lines->anyConfigured()) {
        *exitCode = Usage;
        *error = QStringLiteral("nothing to serve: %1 switches on neither [line] modbusPort nor [mqtt] host")
                     .arg(config);
        return false;
    }
    connect(session->serialWorker(), &Telvo::notice, this, &ServeCommand::onNotice);
    connect(session->fixture(), &CFixture::notice, this, &ServeCommand::onNotice);
    session->runStarter(); // after this client's connections, as in the window
    // Results an earlier session could not store go now, not only after the next run.
    session->resultRecorder();

    QStringList problems;
    // Serving half of what config.ini asks for would hide the fault; and a
    // second service would take the first one's broker session (same client id).
    if (!lines->start(&problems, true)) {
        *exitCode = NotServing;
        *error = problems.join(QStringLiteral("; "));
        return false;
    }
    // A start that succeeded may still report problems; they are only logged.
    for (const QString &problem : problems)
        qWarning().noquote() << problem;
    connect(lines, &LineServices::statusChanged, this,
        [](const QString &text) { qInfo().noquote() << "line interfaces:" << text; });
    qInfo().noquote() << "serving:" << lines->statusText();

    keeper = new LinkKeeper(session->serialWorker(), this);
    // Only these two codes are logged; any other notice from the keeper is ignored here.
    connect(keeper, &LinkKeeper::notice, this, [](int code, const QString &text) {
        if (code == NoticeNoPermission)
            qWarning().noquote() << "no permission for" << text;
        else if (code == NoticePortBusy)
            qWarning().noquote() << "port busy:" << text;
    });
    keeper->start();
    return true;
}

int ServeCommand::exec()
{
    QEventLoop loop;
    connect(this, &ServeCommand::done, &loop, &QEventLoop::exit);
    return loop.exec();
}

void ServeCommand::onNotice(int code, const QString &text)
{
    // Nothing is handled before start has made the session, nor any notice that the session's
    // takeNotice turns down.
    if (!session || !session->takeNotice(code, text))
        return;
    switch (code) {
    case NoticeConnected:
        qInfo().noquote() << "instrument connected on" << session->serialWorker()->portName();
        break;
    case NoticeLinkLost:
        qWarning().noquote() << "instrument lost:" << text;
        break;
    case NoticeTaskEnd:
    case NoticeTimeout:
        // A run's end stops the serving only after a stop signal; otherwise runs end and serving
        // goes on. The emit is queued, so done fires from the event loop and not inside the
        // notice's own emission.
        if (finishing)
            QTimer::singleShot(0, this, [this] { emit done(Ended); });
        break;
    default:
        break;
    }
}

void ServeCommand::onStopSignal(int number)
{
    // A second signal calls _Exit with Ended, skipping finish and every destructor.
    if (++signalCount > 1) {
        std::fprintf(stderr, "signal %d again: ending now\n", number);
        std::_Exit(Ended);
    }
    qInfo().noquote() << "signal" << number << "received: stopping";
    finishing = true;
    if (session && session->runGoing()) {
        // As the stop button: the instrument holds and ends, so the fixture vents.
        emit session->fixture()->notice(NoticeTestStopped, QString());
        // Fallback if neither notice arrives: serving ends after StopWaitMs (3000 ms) anyway.
        QTimer::singleShot(StopWaitMs, this, [this] {
            qWarning() << "the run did not end in time";
            emit done(Ended);
        });
        return;
    }
    QTimer::singleShot(0, this, [this] { emit done(Ended); });
}

void ServeCommand::finish()
{
    if (keeper)
        keeper->stop();
    // "offline" goes out, the server closes, then the run's last result is
    // written before the recorder's thread ends.
    if (lines)
        lines->stop();
    if (session) {
        session->shutDown();
        session->releaseRecorder();
    }
}
