#pragma once

#include <QLocale>
#include <QString>

class QCommandLineParser;

// Start-up steps both programs share: the information options, the log file and
// the translation for the system's language.
namespace ProgramSetup
{
// True when the command line asks for --help/-h or --version/-v. These answer
// without a window, so the program can take them before it needs a display.
bool asksForInformation(int argc, char **argv);

// True when the command line, before a "--", names the option `name` as
// --name, -name or --name=value. Lets a program pick its task before it
// makes an application object.
bool namesOption(int argc, char **argv, const char *name);

// Adds --help and --version to `parser` and sets the application's version from
// the build. Needs a QCoreApplication.
void addInformationOptions(QCommandLineParser &parser);

// Parses the arguments of the running application. --help or --version print
// their text on standard output and give 0; a wrong command line prints the
// error and the usage on standard error and gives 64; -1 means "go on".
int handleCommandLine(QCommandLineParser &parser);

// Copies the program's messages into its rotated log file in the user's local
// data folder (see LogFile). False when that folder cannot be written.
bool startLogging(const QString &program);

// Installs "<program>_<language>.qm" from the compiled-in translations (":/i18n")
// for `locale`, and Qt's own texts for standard buttons when the system has
// them. Without a translation for the language the program stays in English.
// Returns true when the program's own translation was loaded.
bool installTranslations(const QString &program, const QLocale &locale = QLocale::system());

// Sets the C library's number format back to "C" after the application object
// has taken the user's locale. Libraries that format numbers with printf (the
// workbook writer) would otherwise write "30,5" into files under German
// settings; what the window shows goes through QLocale and is not affected.
void useCNumberFormat();
} // namespace ProgramSetup
