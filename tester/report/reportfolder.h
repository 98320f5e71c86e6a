#pragma once

#include "testresult.h"

#include <QObject>
#include <QString>

// Writes the report of every finished run into one folder (config.ini's
// [station] reportFolder), named by serial number and start time. A folder
// that cannot take them is said once, not after every run, until a report
// is written there again; the run itself is never affected.
class ReportFolder : public QObject
{
    Q_OBJECT
public:
    explicit ReportFolder(const QString &folder = QString(), QObject *parent = nullptr);

    // The folder named in a config.ini; empty when reports are not written.
    static QString fromConfig(const QString &configFile);

    void setFolder(const QString &folder);
    QString folder() const { return path; }
    bool isOn() const { return !path.isEmpty(); }

public slots:
    // Writes the run's report; nothing when no folder is set.
    void writeFor(const TestResult &result);

signals:
    void written(const QString &fileName);
    // For the status bar and the log: the folder did not take a report.
    void failed(const QString &message);

private:
    QString path;
    bool failureSaid = false;
};
