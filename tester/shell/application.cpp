#include "application.h"

#include "commandrun.h"
#include "servecommand.h"
#include "bandcommand.h"
#include "statscommand.h"

#include "homepage.h"
#include "homepaths.h"
#include "mainwindow.h"
#include "programsetup.h"
#include "prompts.h"
#include "singleinstance.h"
#include "stopsignals.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace
{
const QString ListAndQuitOption = QStringLiteral("list-templates-and-quit");

void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Leak tester for the KVR test bench instrument.")
        + QLatin1Char('\n') + CommandRun::exitCodesHelp());
    ProgramSetup::addInformationOptions(parser);
    parser.addPositionalArgument(QStringLiteral("record"),
        QCoreApplication::translate("main", "A test record (.kvr or .kpa) to show at start."),
        QStringLiteral("[record]"));
    // For the installation test: start up for real, print the template list, quit.
    QCommandLineOption listAndQuit(ListAndQuitOption);
    listAndQuit.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(listAndQuit);
    CommandRun::addOptions(parser);
    ServeCommand::addOptions(parser);
    StatsCommand::addOptions(parser);
    BandCommand::addOptions(parser);
}

// The start every command without a window shares, once its QCoreApplication
// is made: numbers in C form, the program's language and the command line
// read. -1 to go on; else the exit code (--help, --version, a wrong line).
int readCommandLine(QCommandLineParser &parser)
{
    ProgramSetup::useCNumberFormat();
    ProgramSetup::installTranslations(QStringLiteral("tester"));
    describeOptions(parser);
    return ProgramSetup::handleCommandLine(parser);
}

// The data folders as the window finds them; what is wrong with them goes to
// standard error.
void prepareHomeFiles()
{
    const HomePaths::Choice files = HomePaths::prepare();
    for (const QString &problem : files.problems)
        std::fprintf(stderr, "warning: %s\n", qPrintable(problem));
}

int refuse(const QString &error, int code)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(error));
    return code;
}

// Standard error is for what a script should read: a line a phase, the
// frames' and the store's log lines stay out of it.
void quietLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

// tester --stats and tester --learn-band: read the results database, print, exit.
template <class Command>
int reportFromCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const int handled = readCommandLine(parser);
    if (handled >= 0)
        return handled;
    quietLog();
    Command command;
    QString error;
    if (!command.takeOptions(parser, &error))
        return refuse(error, Command::Usage);
    prepareHomeFiles();
    return command.exec(HomePaths::configFile());
}

// tester --run: one test without a window, for scripts and line computers.
int runFromCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const int handled = readCommandLine(parser);
    if (handled >= 0)
        return handled;
    quietLog();
    prepareHomeFiles();
    CommandRun run;
    QString error;
    if (!run.takeOptions(parser, &error) || !run.prepare(&error))
        return refuse(error, CommandRun::Usage);
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &run, &CommandRun::onStopSignal);
    return run.exec();
}

// tester --serve: the line interfaces without a window, until SIGINT or SIGTERM.
int serveFromCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const int handled = readCommandLine(parser);
    if (handled >= 0)
        return handled;
    if (parser.isSet(QStringLiteral("run")) || !parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("--serve takes no other task"), ServeCommand::Usage);
    // The service's log is its standard error: what it serves, the instrument
    // coming and going, the PLCs and the broker; not every frame.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const HomePaths::Choice files = HomePaths::prepare();
    for (const QString &problem : files.problems)
        qWarning().noquote() << problem;

    ServeCommand serve;
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &serve, &ServeCommand::onStopSignal);
    int code = 0;
    QString error;
    if (!serve.start(&code, &error))
        return refuse(error, code);
    return serve.exec();
}

// The options that only the commands without a window take, and which.
struct CommandOption {
    const char *name;
    const char *goesWith;
};
const CommandOption CommandOnlyOptions[] = {
    { "serial", "--run" },
    { "port", "--run" },
    { "mode", "--run" },
    { "record", "--run" },
    { "search-seconds", "--run" },
    { "operator", "--run" },
    { "fixture", "--stats or --learn-band" },
    { "from", "--stats" },
    { "to", "--stats" },
    { "bench", "--learn-band" },
    { "runs", "--learn-band" },
    { "json", "--run or --stats" }, // last: the others name their command more closely
};

// Whether the command line names one of them (as --name, -name or --name=value).
bool namesCommandOnlyOption(int argc, char **argv)
{
    for (const CommandOption &option : CommandOnlyOptions)
        if (ProgramSetup::namesOption(argc, argv, option.name))
            return true;
    return false;
}

// 64 with the reason when a parsed command line gives those options without their command; else -1.
int refuseCommandOnlyOptions(const QCommandLineParser &parser)
{
    for (const CommandOption &option : CommandOnlyOptions) {
        if (parser.isSet(QLatin1String(option.name)))
            return refuse(QStringLiteral("--%1 goes with %2")
                              .arg(QLatin1String(option.name), QLatin1String(option.goesWith)),
                CommandRun::Usage);
    }
    return -1;
}

void bringToFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

int listTemplatesAndQuit(MainWindow &window, const QStringList &problems)
{
    for (const QString &problem : problems)
        std::printf("problem: %s\n", qPrintable(problem));
    if (auto *list = window.homePage()->findChild<QListWidget *>(QStringLiteral("listWidget")))
        for (int i = 0; i < list->count(); ++i)
            std::printf("template: %s\n", qPrintable(list->item(i)->text()));
    if (auto *units = window.homePage()->findChild<QComboBox *>(QStringLiteral("comboUnits")))
        for (int i = 0; i < units->count(); ++i)
            std::printf("unit: %s\n", qPrintable(units->itemText(i)));
    std::printf("data: %s\n", qPrintable(HomePaths::baseDir()));
    std::fflush(stdout);
    return 0;
}
} // namespace

void closeOnStopSignal(MainWindow *window)
{
    // The window closes only once a dialog's nested event loop has returned,
    // so that no code waiting on a dialog finds the window's workers gone.
    for (int i = 0; i < 10; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->close())
            break;
    }
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(20, window, [window] { closeOnStopSignal(window); });
        return;
    }
    window->closeStoppingRun();
}

int refuseSecondCopy(const QString &detail)
{
    QMessageBox box;
    QString text = QCoreApplication::translate("main", "The KVR Vacuu\uFF4D Tester has been power on.");
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    box.setText(text);
    qInfo().noquote() << box.text();
    box.exec();
    return 0;
}

int runTester(int argc, char **argv)
{
    if (ProgramSetup::namesOption(argc, argv, "stats"))
        return reportFromCommandLine<StatsCommand>(argc, argv);
    if (ProgramSetup::namesOption(argc, argv, "learn-band"))
        return reportFromCommandLine<BandCommand>(argc, argv);
    if (ProgramSetup::namesOption(argc, argv, "run"))
        return runFromCommandLine(argc, argv);
    if (ProgramSetup::namesOption(argc, argv, "serve"))
        return serveFromCommandLine(argc, argv);
    // --help and --version answer on a machine without a display too, and so
    // does a script that gave --run's options but forgot --run.
    if (ProgramSetup::asksForInformation(argc, argv) || namesCommandOnlyOption(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        const int handled = readCommandLine(parser);
        if (handled >= 0)
            return handled;
        const int refused = refuseCommandOnlyOptions(parser);
        if (refused >= 0)
            return refused;
        if (ProgramSetup::asksForInformation(argc, argv))
            return 0;
    }

    QApplication app(argc, argv);
    ProgramSetup::useCNumberFormat();
    // Ties the windows to the installed desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("kvr-tester"));
    ProgramSetup::installTranslations(QStringLiteral("tester"));
    QCommandLineParser parser;
    describeOptions(parser);
    const int handled = ProgramSetup::handleCommandLine(parser);
    if (handled >= 0)
        return handled;
    const int refused = refuseCommandOnlyOptions(parser);
    if (refused >= 0)
        return refused;
    const QStringList arguments = parser.positionalArguments();
    const QString fileName = arguments.isEmpty() ? QString() : arguments.first();

    SingleInstance guard(QStringLiteral("KVR"));
    if (!guard.acquire()) {
        // A record opened from the desktop goes to the running copy, which shows it.
        if (!fileName.isEmpty()) {
            switch (guard.handOver(fileName)) {
            case SingleInstance::Answer::Accepted:
                qInfo().noquote() << "handed" << fileName << "to the running copy";
                return 0;
            case SingleInstance::Answer::Busy:
                return refuseSecondCopy(
                    QCoreApplication::translate("main", "It has a dialog open: close it, then open %1 again.")
                        .arg(QDir::toNativeSeparators(fileName)));
            case SingleInstance::Answer::NoAnswer:
                break;
            }
        } else {
            // The operator is looking for the window: it comes to the front.
            guard.handOver(QString());
        }
        return refuseSecondCopy();
    }

    // The one copy keeps a log file; second copies only say their line on stderr.
    ProgramSetup::startLogging(QStringLiteral("tester"));
    const HomePaths::Choice files = HomePaths::prepare();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    MainWindow window;
    window.show();
    theMainWindow = &window;

    if (parser.isSet(ListAndQuitOption))
        return listTemplatesAndQuit(window, files.problems);

    // Closing the window ends the program, whatever other windows are open.
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A logout or a kill stops a run as the stop button does and closes the
    // port (which takes its lock file with it) before the program ends.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &window, [&window](int number) {
        qInfo().noquote() << "signal" << number << "received: stopping";
        closeOnStopSignal(&window);
    });

    guard.setAcceptCheck([&window] { return window.takesHandOver(); });
    QObject::connect(&guard, &SingleInstance::fileReceived, &window, [&window](const QString &path) {
        qDebug().noquote() << "record handed over by a second start:" << path;
        bringToFront(&window);
        window.openFromCommandLine(path);
    });
    QObject::connect(&guard, &SingleInstance::raiseRequested, &window, [&window] {
        qDebug() << "a second start without a record: window brought to the front";
        bringToFront(&window);
    });

    if (!files.problems.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, files] {
            window.prompts().warning(
                &window, MainWindow::tr("warning"), files.problems.join(QLatin1Char('\n')));
        });
    }

    QTimer::singleShot(1000, &window, SLOT(searchDevice()));

    // A record named on the command line opens once the window is up, so any
    // message about it has a window to stand on.
    if (!fileName.isEmpty())
        QTimer::singleShot(0, &window, [&window, fileName] { window.openFromCommandLine(fileName); });
    return app.exec();
}
