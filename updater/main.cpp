// Telvo: sends a firmware image to the instrument's loader, in a window or, with
// --batch, on the command line.

#include "logfile.h"
#include "programsetup.h"
#include "updatebatch.h"
#include "updateform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace
{

QtMessageHandler logHandler = nullptr;

// In batch mode standard error belongs to whoever runs the line, so the program's own
// diagnostics (the ports it saw, the port it opened) go to the log file alone.
void logFileOnly(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        if (logHandler)
            logHandler(type, context, message);
        return;
    }
    static const char letters[] = { 'D', 'W', 'C', 'F', 'I' }; // in QtMsgType's order
    LogFile::note(QStringLiteral("%1 %2: %3")
                      .arg(QLatin1Char(letters[qBound(0, int(type), 4)]))
                      .arg(QLatin1String(context.category ? context.category : "default"), message));
}

void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    LogFile::note(text);
}

// --help and --version, answered without a display. The options themselves are
// read by UpdateBatch::parse; the parser here only describes them.
int answerInformation(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ProgramSetup::useCNumberFormat();
    ProgramSetup::installTranslations(QStringLiteral("telvo"));
    QCommandLineParser parser;
    // The usage lines come from the parser; the rest of the text describes the program.
    parser.setApplicationDescription(UpdateBatch::usage().section(QLatin1Char('\n'), 2));
    ProgramSetup::addInformationOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("batch"),
        QCoreApplication::translate("main", "Upload without a window; messages go to standard output.")));
    parser.addOption(QCommandLineOption(QStringLiteral("port"),
        QCoreApplication::translate("main", "The adapter to use when several match (with --batch)."),
        QStringLiteral("name")));
    parser.addPositionalArgument(QStringLiteral("image"),
        QCoreApplication::translate(
            "main", "The firmware image file (.fwx) for this instrument model, from the instrument's maker."),
        QStringLiteral("[image.fwx]"));
    return qMax(ProgramSetup::handleCommandLine(parser), 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (ProgramSetup::asksForInformation(argc, argv))
        return answerInformation(argc, argv);

    // Batch mode runs on machines without a display, so it must not create a QApplication.
    bool batch = false;
    for (int i = 1; i < argc; ++i)
        batch = batch || std::strcmp(argv[i], "--batch") == 0;

    if (batch) {
        QCoreApplication app(argc, argv);
        ProgramSetup::useCNumberFormat();
        ProgramSetup::startLogging(QStringLiteral("Telvo"));
        ProgramSetup::installTranslations(QStringLiteral("telvo"));
        const UpdaterOptions options = UpdateBatch::parse(app.arguments());
        if (!options.error.isEmpty()) {
            std::fprintf(
                stderr, "Telvo: %s\n%s\n", qPrintable(options.error), qPrintable(UpdateBatch::usage()));
            return UpdateBatch::Usage;
        }
        // Thousands of packet lines would bury the messages in a production log;
        // QT_LOGGING_RULES turns them back on.
        QLoggingCategory::setFilterRules(QStringLiteral("kvr.updater.packets.debug=false"));
        logHandler = qInstallMessageHandler(logFileOnly);
        return UpdateBatch::run(options, printLine);
    }

    QApplication app(argc, argv);
    ProgramSetup::useCNumberFormat();
    QGuiApplication::setDesktopFileName(QStringLiteral("kvr-telvo"));
    ProgramSetup::startLogging(QStringLiteral("Telvo"));
    ProgramSetup::installTranslations(QStringLiteral("telvo"));
    const UpdaterOptions options = UpdateBatch::parse(app.arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "Telvo: %s\n%s\n", qPrintable(options.error), qPrintable(UpdateBatch::usage()));
        return UpdateBatch::Usage;
    }
    UpdateForm form;
    if (!options.file.isEmpty())
        form.choosePath(options.file);
    form.show();
    return app.exec();
}
