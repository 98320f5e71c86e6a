/*
 * Writes each run's PDF through RunReport into the configured folder, picking a file name that
 * does not exist yet. failureSaid makes a run of failures emit failed only once, and a written
 * report or a new folder resets it so the next failure is announced again.
 */
#include "reportfolder.h"

#include "runreport.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

ReportFolder::ReportFolder(const QString &folder, QObject *parent)
    : QObject(parent)
    , path(folder)
{
}

QString ReportFolder::fromConfig(const QString &configFile)
{
    // A missing key reads as an empty string, which turns reports off.
    return QSettings(configFile, QSettings::IniFormat)
        .value(QStringLiteral("station/reportFolder"))
        .toString()
        .trimmed();
}

void ReportFolder::setFolder(const QString &folder)
{
    path = folder.trimmed();
    failureSaid = false;
}

void ReportFolder::writeFor(const TestResult &result)
{
    // An empty path means reports are off: no file and no signal.
    if (path.isEmpty())
        return;
    QString error;
    QString fileName;
    QDir dir(path);
    // mkpath also makes missing parent folders and succeeds when the folder is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        error = tr("the folder cannot be made");
    } else {
        // Two runs of one part in the same second keep both reports.
        const QString name = RunReport::fileNameFor(result);
        fileName = dir.filePath(name);
        // When name.pdf exists, name-2.pdf, then name-3.pdf and so on are tried until one is free.
        for (int n = 2; QFileInfo::exists(fileName); ++n)
            fileName = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral("-%1.pdf").arg(n));
        if (RunReport(result).writePdf(fileName, &error)) {
            failureSaid = false;
            emit written(fileName);
            return;
        }
    }
    // Every failure is logged, but only the first emits failed.
    qWarning().noquote() << "report not written to" << path << ":" << error;
    if (failureSaid)
        return;
    failureSaid = true;
    emit failed(tr("Reports cannot be written to \"%1\": %2").arg(QDir::toNativeSeparators(path), error));
}
