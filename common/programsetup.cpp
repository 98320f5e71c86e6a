/*
 * Start-up helpers for a program's main: plain argv scans that work before any application object
 * exists, command-line handling on a QCommandLineParser, the log file through LogFile, translators
 * on the running application and a reset of the C number format.
 */
#include "programsetup.h"

#include "kvrversion.h"
#include "logfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstring>

bool ProgramSetup::asksForInformation(int argc, char **argv)
{
    // Each argument is compared whole, so "--help=x" does not count, and a "--" does not stop this
    // scan.
    for (int i = 1; i < argc; ++i) {
        for (const char *option : { "-h", "--help", "-v", "--version", "-?", "--help-all" })
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

bool ProgramSetup::namesOption(int argc, char **argv, const char *name)
{
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        if (arg[0] != '-')
            continue;
        // One or two leading dashes are skipped: for name "port", "--port", "-port" and "--port=x"
        // match, while "--portal" does not; a value such as the "x" of "--port x" is skipped
        // unless it starts with a dash.
        arg += arg[1] == '-' ? 2 : 1;
        if (std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '='))
            return true;
    }
    return false;
}

void ProgramSetup::addInformationOptions(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(KVR_VERSION));
    parser.addHelpOption();
    parser.addVersionOption();
}

int ProgramSetup::handleCommandLine(QCommandLineParser &parser)
{
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(QCoreApplication::applicationName()),
            qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 64;
    }
    // Version is checked before help, so a command line with both prints only the version.
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    return -1;
}

bool ProgramSetup::startLogging(const QString &program)
{
    return LogFile::install(LogFile::defaultDir(), program);
}

bool ProgramSetup::installTranslations(const QString &program, const QLocale &locale)
{
    // Parented to the application so a loaded translator lives as long as it; one that fails to
    // load is deleted at once.
    auto *own = new QTranslator(QCoreApplication::instance());
    const bool loaded = own->load(locale, program, QStringLiteral("_"), QStringLiteral(":/i18n"));
    if (loaded)
        QCoreApplication::installTranslator(own);
    else
        delete own;
    // Qt's own texts (the buttons of message boxes and file dialogs), when installed.
    if (loaded) {
        auto *qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
    }
    return loaded;
}

void ProgramSetup::useCNumberFormat()
{
    // Only the numeric category is reset; the others keep the user's locale.
    std::setlocale(LC_NUMERIC, "C");
}
