#pragma once

#include "bandwatch.h"
#include "resultstore.h"
#include "testresult.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class CFixture;
class QSettings;
class ResultRecorder;
class RunStarter;
class Telvo;

// One bench as its clients see it: the serial link worker, the fixture with its
// worker thread, what starts runs and uploads, and the results store. It keeps
// the state of the run under way and, when a run that began has ended (a
// verdict, a time-out, a stop or a lost link), measures its holds, builds its
// result and hands it to the store. It links no widgets: the window, a run
// from the command line and the line interfaces are its clients, and they show
// or send on what it reports.
//
// Every worker's notice reaches the session through takeNotice(), called by
// the client that consumes the notices (the window's onNotify), so that the
// client decides what comes before and after the session's own reaction.
class BenchSession : public QObject
{
    Q_OBJECT
public:
    explicit BenchSession(QObject *parent = nullptr);
    ~BenchSession() override;

    Telvo *serialWorker() const { return serial; }
    CFixture *fixture() const { return fixtureObject; }
    // Made on the first call, so that a client that connects to the workers'
    // notices before asking has seen each notice before the starter acts on it.
    RunStarter *runStarter();

    // Where results are stored; the recorder is made with the first run it
    // records (or by a client that wants results of an earlier session stored).
    void setStoreSettings(const StoreSettings &settings);
    StoreSettings storeSettings() const { return store; }
    ResultRecorder *resultRecorder();
    bool hasRecorder() const { return recorder != nullptr; }
    // Ends the recorder's thread once what was handed over has been written.
    void releaseRecorder();

    // Who runs the bench, kept with every result; the machine's name by default.
    void setOperatorName(const QString &name) { operatorText = name; }
    // The operator a settings store names ("operatorName"), else the login user.
    static QString operatorFromSettings(const QSettings &settings);
    static QString loginUser();
    QString operatorName() const { return operatorText; }
    void setBenchName(const QString &name) { benchText = name; }
    // Checks each finished run against its fixture's learned band (read from
    // the store named by setStoreSettings()); a run outside it keeps a note.
    BandWatch &bandWatch() { return bands; }
    QString benchName() const { return benchText; }

    // The session's reaction to a worker's notice. False for a late report of
    // a run cut off by a lost link: the run is over, and the client drops it too.
    bool takeNotice(int code, const QString &text);

    // A test (or the upload that starts one) is running.
    bool testRunning() const { return running; }
    // From the start notice until the run's result is built.
    bool runActive() const { return active; }
    bool runGoing() const { return running || active; }
    // The link was lost during the last run.
    bool runCutOff() const { return cutOff; }
    QDateTime runStartUtc() const { return startUtc; }
    // The id the run under way (or the latest) is stored under; set at its start.
    QUuid runId() const { return currentRunId; }
    // The latest run's result; empty (no id) before the first.
    const TestResult &lastResult() const { return latest; }

    // A run that began has ended: measures its holds and records it. Nothing
    // happens when no run is active.
    void finishRun(const QString &verdict);
    // The end of the bench: a run still going is cut short and kept as
    // "stopped", the fixture's worker ends and the fixture and the serial link
    // worker are deleted (the port closes).
    void shutDown();

    // The results row's text for a controller mode (1, 2, 7).
    static QString modeText(int runMode);

signals:
    // A run has begun (whoever started it); its result will carry this id.
    void runStarted(const QUuid &runId);
    // A sample of the run under way: seconds from its start, kPa.
    void sampleTaken(const QUuid &runId, double second, double kPa);
    // The instrument answered on an opened port, or its link was lost.
    void linkChanged(bool connected);
    // A run has ended; its result has been handed to the store.
    void runFinished(const TestResult &result);
    // What the store did with a result (see ResultRecorder).
    void resultRecorded(const QUuid &id, bool remote);
    void resultFailed(const QUuid &id, const QString &error);
    void unstoredChanged(int count);
    // With a results server: pending results it took in one pass and how many
    // are left in the local store, and whether it answers.
    void resultsForwarded(int sent, int pending);
    void serverReachable(bool reachable);

private:
    static bool isRunReport(int code);
    void onUploadStarted(bool beforeRun);
    void onUploadFinished(bool ok, bool beforeRun);

    Telvo *serial = nullptr;
    CFixture *fixtureObject = nullptr;
    RunStarter *starter = nullptr;
    ResultRecorder *recorder = nullptr;
    StoreSettings store;
    BandWatch bands;
    QString operatorText;
    QString benchText;
    bool running = false;
    bool active = false;
    bool cutOff = false;
    QDateTime startUtc;
    QElapsedTimer runClock;
    QUuid currentRunId;
    TestResult latest;
};
