#pragma once

#include "testresult.h"

#include <QCoreApplication>

class CFixture;
class Prompts;
class QSettings;
class QWidget;

// "Report…" and "Print…" of a run, wherever a run is shown: the test screen
// and the History. The dialogs go through Prompts; the folder of the last
// save is kept in the settings as "lastSaveFilePath", as Save keeps it.
class ReportActions
{
    Q_DECLARE_TR_FUNCTIONS(ReportActions)
public:
    // Asks for a file name (the run's serial and start offered) and writes
    // the PDF; says so when it could not be written. Returns the file written.
    static QString save(QWidget *parent, Prompts &prompts, QSettings &settings, const TestResult &run);
    // The system's print dialog, then the report on the chosen printer.
    static bool print(QWidget *parent, Prompts &prompts, const TestResult &run);
    // The run the fixture's record holds (a reopened record file): what it
    // does not keep (operator, bench, port, end) stays empty.
    static TestResult fromFixture(const CFixture &fixture);
};
