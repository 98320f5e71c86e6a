#pragma once

#include "fixturerecord.h"
#include "testparameters.h"
#include "unitsetting.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <mutex>

class QThread;
class Telvo;

// Where one hold of a run began and ended, as indexes into the run's samples
// (both ends included); -1 while that hold has not begun.
struct HoldSpan {
    int firstSample = -1;
    int lastSample = -1;
    bool isValid() const { return firstSample >= 0 && lastSample >= firstSample; }
};

// The fixture under test: its record (setup, verdict, samples), the one worker
// thread in which an upload or a test run lives, and the notice bus on which
// the test screen orders runs and the workers report.
class CFixture : public QObject
{
    Q_OBJECT
public:
    explicit CFixture(QObject *parent = nullptr);
    ~CFixture() override;

    void startConfigure();
    void startController(int mode);
    void stopWorkThread();
    void clearRecord();

    // Record files. The save operations report whether the file was written,
    // and why not through error when given.
    bool saveRecord(const QString &fileName, QString *error = nullptr);
    // Whether the record was read; kind 0 is a ".kvr", 1 a ".kpa" file.
    // error, when given, receives the reason a file was not read.
    bool loadRecord(const QString &fileName, int kind, QString *error = nullptr);
    bool readJsonRecord(const QString &fileName, QString *error = nullptr);
    bool readBinaryRecord(const QString &fileName, QString *error = nullptr);
    bool exportExcel(const QString &fileName, QString *error = nullptr);

    // The samples are appended by the run's worker thread and read or cleared by
    // the main thread, so every access goes through the lock.
    // Returns the new sample's index. second is the run's tick the sample was
    // taken on; ticks without a reading leave gaps. -1 takes the second after
    // the previous sample.
    int appendSample(float value, int second = -1);
    QList<float> samples() const;
    // The tick of each sample, in seconds from the run's start; a record read
    // from a file or set whole has one sample a second.
    QList<double> sampleSeconds() const;
    void setSamples(const QList<float> &values);
    FixtureRecord record() const;

    // The holds of the latest run, kept by its controller as the run goes:
    // a hold begins on the first sample after the one that reached the target
    // (the valve closes on that one) and ends on the last sample judged in
    // it. Cleared with the record.
    enum HoldPhaseKind { PressureHold = 0, VacuumHold = 1 };
    void markHold(int phase, int sampleIndex);
    HoldSpan holdSpan(int phase) const;
    void setRecord(const FixtureRecord &record);

    TestParameters params;
    UnitSetting unitSetting;
    QString fixtureName;
    QString judgeResult;
    // The leak rates of the latest run's pressure and vacuum holds, kPa/s of
    // pressure decay; NaN for a hold that was not measured. Cleared with the record.
    double pressureLeakRate = qQNaN();
    double vacuumLeakRate = qQNaN();
    // The part the latest run tested and when it started (UTC); set when a run
    // is started, kept with the record's setup (clearRecord leaves them).
    QString serialNumber;
    QDateTime startTime;
    // The mode the latest run was started with (1, 2 or 7); 0 before any.
    int runMode = 0;
    QThread *workThread = nullptr;
    // The worker living in workThread; gone once the thread has finished and deleted it.
    QPointer<QObject> worker;
    Telvo *serial = nullptr;

signals:
    void notice(int id, QString msg);

private:
    QList<float> data;
    QList<int> seconds;
    HoldSpan holds[2];
    mutable std::mutex dataLock;
};
