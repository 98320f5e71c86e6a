#pragma once

#include "lineconfig.h"
#include "testresult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

class BenchSession;

// The bench as a production line sees it, on one bench session: whether it
// takes a start, the verdict and leak rates of the last run, the pressure of
// the run under way, and why the last start from the line was refused. Line
// interfaces (the Modbus server, the MQTT publisher) read it and start,
// stop and acknowledge through it; the session's client (the window or the
// service) keeps consuming the workers' notices as before.
//
// Only a run started from the line waits in Done for an acknowledge: a run
// started at the window shows as Busy and ends in Ready.
class LineStation : public QObject
{
    Q_OBJECT
public:
    // The numbers are the state register's values.
    enum State {
        Ready = 0,
        Busy = 1, // uploading, running, or storing the result
        Done = 2, // a line start's result waits for an acknowledge
        NoInstrument = 3,
        // The bench is idle and the last start from the line was refused or
        // its upload failed; until the next start that is taken (or an
        // acknowledge).
        Error = 4,
    };
    Q_ENUM(State)

    enum Verdict {
        NoVerdict = 0,
        Pass = 1,
        PressureFail = 2,
        VacuumFail = 3, // also "Test fail"
        Timeout = 4,
        Stopped = 5,
        LinkLost = 6,
    };

    enum StartError {
        ErrorNone = 0,
        ErrorUnknownProgram = 1, // not in config.ini, its template is gone, or it cannot run this mode
        ErrorBusy = 2, // a run goes, or a line result waits for its acknowledge
        ErrorNoInstrument = 3,
        ErrorUploadFailed = 4,
        ErrorNotStored = 5,
        ErrorSerialRefused = 6, // not printable ASCII, too long, or empty while requireSerial is set
    };
    Q_ENUM(StartError)

    // Modes as the line numbers them: 0 automatic (pressure then vacuum),
    // 1 pressure only, 2 vacuum only.
    static int controllerMode(int lineMode);

    // Make it once the session's client has connected to the workers'
    // notices: it asks the session for its run starter, which from then on
    // takes each notice after the client.
    LineStation(BenchSession *session, const LineConfig &config, QObject *parent = nullptr);
    ~LineStation() override;

    const LineConfig &config() const { return cfg; }
    State state() const { return shown; }
    // "ready", "busy", "done", "no-instrument"; Error reads "ready": to the
    // plant the bench is idle and takes the next start.
    static QString stateName(State state);
    // The fixture the bench is set up with; empty before any setup.
    QString fixtureName() const;

    int verdict() const { return lastVerdict; }
    static int verdictCode(const QString &verdictText);
    int lastError() const { return error; }
    // Pa/s; NaN when the phase did not run (or its hold had too few samples).
    double pressureLeakRate() const { return pressureRate; }
    double vacuumLeakRate() const { return vacuumRate; }
    // kPa, the latest sample (0 before the first).
    double currentPressure() const { return pressure; }
    quint32 finishedRuns() const { return finished; }

    // What "Setup project" does for the template the program number names.
    // ErrorBusy while a run goes or a result waits (the number is taken at
    // the next start), ErrorUnknownProgram when config.ini does not name it
    // or its template cannot be read.
    StartError selectProgram(int program);
    // Program 0 keeps the template already set up. The serial is as the
    // registers carry it; it is trimmed like the window's field. ErrorNone
    // when the start was taken (the run follows, after an upload if needed).
    StartError start(int program, int mode, const QString &serial);
    // As the window's stop button, for any run under way. False when none goes.
    bool stop();
    // Lets go of a result waiting in Done, or of a refusal shown as Error
    // (the error code stays until the next start that is taken).
    void acknowledge();

    // How long a finished run waits for the store before it counts as not stored.
    void setStoreWaitMs(int ms) { storeWaitMs = ms; }

signals:
    void stateChanged(LineStation::State state, const QString &fixture);
    // Verdict, leak rates, error code or run counter changed.
    void statusChanged();
    void pressureChanged(double kPa);
    // The line set a test up: the window shows its test screen, as after "Setup project".
    void setupChanged(const QString &fixture);
    // A start from the line was refused; a line for the log.
    void startRefused(LineStation::StartError error, const QString &reason);

private:
    struct Setup {
        QString name;
        TestParameters params;
    };
    bool busyNow() const;
    bool linkIsUp() const;
    State computeState() const;
    void refresh();
    StartError refuse(StartError code, const QString &reason);
    StartError findProgram(int program, Setup *setup, QString *reason) const;
    void applySetup(const Setup &setup, bool announceAlways);
    void onRunStarted();
    void onRunFinished(const TestResult &result);
    void onStoreAnswer(const QUuid &id, bool ok);
    void onUploadFinished(bool ok, bool beforeRun);
    void setStatus(int verdictCode, double pressureLeak, double vacuumLeak);

    QPointer<BenchSession> session;
    LineConfig cfg;
    State shown = NoInstrument;
    QString shownFixture;
    bool linkUp = false;
    bool refused = false; // shows as Error while idle
    bool lineRun = false; // a line start is uploading, running or being stored
    bool awaitingAck = false;
    bool stopBeforeRun = false; // the stop button ended the upload of a line start
    QUuid storing; // the finished run whose store answer is awaited
    QTimer storeTimer;
    QTimer watchTimer;
    int storeWaitMs = 15000;

    int lastVerdict = NoVerdict;
    int error = ErrorNone;
    double pressureRate;
    double vacuumRate;
    double pressure = 0.0;
    quint32 finished = 0;
};
