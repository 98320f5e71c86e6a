/*
 * Turns a run into a saved PDF or a printed report through RunReport, with every dialog and
 * warning going through the Prompts it is given. save reads and updates the remembered path in the
 * settings, print sets up an A4 printer before asking, and fromFixture builds the TestResult both
 * take from a reopened record.
 */
#include "reportactions.h"

#include "cfixture.h"
#include "prompts.h"
#include "runreport.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QSettings>

QString ReportActions::save(QWidget *parent, Prompts &prompts, QSettings &settings, const TestResult &run)
{
    const QString last = settings.value(QStringLiteral("lastSaveFilePath")).toString();
    // The last path names a file after a save and a folder before the first.
    const QString folder = last.isEmpty() || last.endsWith(QLatin1Char('/')) || QFileInfo(last).isDir()
        ? last
        : QFileInfo(last).path();
    // The file name RunReport suggests is offered inside that folder; for a last path of
    // /data/r/A1.pdf it lands in /data/r, for /data/r/ the folder is kept as it stands.
    QString fileName = prompts.saveFileName(parent, tr("Save Report"),
        QDir(folder).filePath(RunReport::fileNameFor(run)), tr("PDF report (*.pdf)"));
    if (fileName.isEmpty())
        return QString();
    // A name typed without an extension, such as report, becomes report.pdf; a name with any
    // suffix is kept as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".pdf");
    // The choice is remembered before the write, so it is kept even when writing fails.
    settings.setValue(QStringLiteral("lastSaveFilePath"), fileName);
    QString error;
    if (!RunReport(run).writePdf(fileName, &error)) {
        prompts.warning(
            parent, tr("warning"), tr("The report could not be written to \"%1\": %2.").arg(fileName, error));
        return QString();
    }
    return fileName;
}

bool ReportActions::print(QWidget *parent, Prompts &prompts, const TestResult &run)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(RunReport::fileNameFor(run));
    if (!prompts.print(parent, &printer))
        return false;
    QPainter painter;
    if (!painter.begin(&printer)) {
        prompts.warning(parent, tr("warning"), tr("The printer could not be started."));
        return false;
    }
    RunReport(run).paint(painter, printer);
    painter.end();
    return true;
}

TestResult ReportActions::fromFixture(const CFixture &fixture)
{
    TestResult run;
    run.fixtureName = fixture.fixtureName;
    run.params = fixture.params;
    run.unit = fixture.unitSetting.unit;
    run.rate = fixture.unitSetting.rate;
    run.samples = fixture.samples();
    run.sampleCount = run.samples.size();
    run.verdict = fixture.judgeResult;
    run.serialNumber = fixture.serialNumber;
    run.timeUtc = fixture.startTime;
    run.pressureHold.leakRate = fixture.pressureLeakRate;
    run.vacuumHold.leakRate = fixture.vacuumLeakRate;
    // Mode 1 is pressure, 2 vacuum, any other non-zero value combined; 0 leaves mode empty.
    if (fixture.runMode == 1)
        run.mode = QString::fromLatin1(ResultMode::Pressure);
    else if (fixture.runMode == 2)
        run.mode = QString::fromLatin1(ResultMode::Vacuum);
    else if (fixture.runMode != 0)
        run.mode = QString::fromLatin1(ResultMode::Combined);
    return run;
}
