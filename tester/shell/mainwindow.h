#pragma once

#include "historydialog.h"
#include "pagehost.h"
#include "resultstore.h"
#include "testresult.h"
#include "unitsetting.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStackedWidget>
#include <QString>

#include <memory>

class BenchSession;
class CFixture;
class CTesterCtrlWidget;
class CustomWidget;
class HomePage;
class LineServices;
class QLabel;
class ReportFolder;
class Prompts;
class ResultRecorder;
class RunStarter;
class StationStatus;
class Telvo;
class TrackedPrompts;

// Where each run's file dialogs start.
extern const QString DefaultDocumentsPath;

// The one main window: page stack, serial link worker, heartbeat, and the
// funnel through which every worker's notice reaches the pages.
class MainWindow : public QMainWindow, public PageHost
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void switchPage(int step) override;

    QSettings &settingsStore() override { return settings; }
    CFixture *fixtureObject() const override { return fixture; }
    CTesterCtrlWidget *testScreen() const { return controlWidget; }
    void setUpTest() override;
    void showRecord(const QString &title) override;
    void clearShownRun() override;
    bool screenRunning() const override;
    Prompts &prompts() override;
    RunStarter *runStarter() const override { return starter; }
    HomePage *homePage() const { return home; }
    Telvo *serialWorker() const { return serial; }
    CustomWidget *toastWidget() const { return toast; }
    QStackedWidget *pages() { return &pageStack; }
    int heartbeatTimerId() const { return heartbeatId; }
    bool updaterRunning() const { return updater && updater->state() != QProcess::NotRunning; }

    // A record named on the command line or handed over by a second start:
    // remembered as the last opened file and shown on the test screen. Refused
    // with a message while a test runs.
    void openFromCommandLine(const QString &fileName);
    // Whether a record handed over by a second start may be shown now: not
    // while a dialog is open (the Save dialog of a run would save the other
    // record) nor while a save is being written.
    bool takesHandOver() const;

    // Test seams: who answers the window's dialogs, and which program stands
    // in for the firmware updater.
    void setPrompts(Prompts *prompts);
    void setUpdaterProgram(const QString &program) { updaterProgram = program; }
    // Where finished runs are recorded (config.ini's [results] group by
    // default); tests point it at a temporary folder.
    void setStoreSettings(const StoreSettings &settings);
    StoreSettings storeSettings() const;
    // Created with the first run it records, or at start when results an
    // earlier session could not store are waiting.
    ResultRecorder *resultRecorder();
    HistoryDialog *historyDialog() const { return history; }
    // The bench the window shows: it runs the tests and records their results.
    BenchSession *benchSession() const { return session; }
    // The line interfaces config.ini switches on (Modbus TCP, MQTT); null when none.
    LineServices *lineServices() const { return lines; }

    // The line interfaces' state for the status bar ("Modbus: 2 clients, MQTT:
    // connected"); an empty text hides it.
    void setLineStatus(const QString &text);
    StationStatus *stationStatus() const { return station; }

    // Writes a report of every recorded run into [station] reportFolder;
    // its failed() is for the status bar.
    ReportFolder *reportFolder() const { return reports; }

    void showHistory() override;
    QString updaterProgramPath() const { return updaterProgram; }

    // A test (or what starts one) is under way: closing must stop it first.
    bool runGoing() const;
    // Closes without asking: a run going is stopped as the stop button does and
    // the window closes once it has ended (for a stop signal, a logout).
    void closeStoppingRun();
    // The longest a close during a run takes, from the stop request until the
    // window is gone; the last CloseSettleMs of it the port is given to settle.
    static constexpr int CloseWaitMs = 2000;
    static constexpr int CloseSettleMs = 500;

signals:
    // The window has closed for good (workers, port and toast are gone).
    void closed();

public slots:
    void searchDevice();
    void keepHeart2Device();
    void updateDevice() override;
    // Shows a stored run on the test screen, as a reopened record file is shown.
    void replayResult(const TestResult &result);
    void finishedUpateDevice();
    void onNotify(int code, QString text);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showToast(const QString &text, int ms);
    void showUnstored(int count);
    // The status bar's parts, and what they are told besides the session's signals.
    void setUpStationStatus();
    void refreshStationStatus();
    void finishSearches();
    void onUpdaterError(QProcess::ProcessError error);
    void restartHeartbeat();
    void letUpdaterGo();
    // Upload, set-up, Update and the start buttons fight the updater for the
    // port, and Update would cut a running test short.
    void refreshControls();
    // A run that began has ended and its result was recorded: show its leak rate.
    void onRunFinished(const TestResult &result);
    bool testRunning() const;
    void startLineServices(const QString &config);
    void onUploadStarted(bool beforeRun);
    void onUploadFinished(bool ok, bool beforeRun);
    UnitSetting unitFor(const QString &unit, double rate) const;
    // Whether a close may go ahead now; asks the operator during a run and,
    // on Yes, starts stopping it.
    bool mayCloseNow();
    void stopRunThenClose();
    void closeOnceRunEnded();
    void closeOutsideDialogs();

    BenchSession *session = nullptr;
    LineServices *lines = nullptr;
    CFixture *fixture = nullptr;
    RunStarter *starter = nullptr;
    CTesterCtrlWidget *controlWidget = nullptr;
    HomePage *home = nullptr;
    std::unique_ptr<Prompts> ownPrompts;
    Prompts *activePrompts = nullptr;
    // What the pages are given: passes on to activePrompts, knows when a dialog is open.
    std::unique_ptr<TrackedPrompts> trackedPrompts;
    QPointer<QProcess> updater;
    QString updaterProgram;
    QPointer<HistoryDialog> history;
    QSettings settings;
    QStackedWidget pageStack;
    CustomWidget *toast = nullptr;
    QLabel *unstoredLabel = nullptr;
    StationStatus *station = nullptr;
    ReportFolder *reports = nullptr;
    Telvo *serial = nullptr;
    int heartbeatId = -1;
    // Set once a close has stopped the run and waits for it to end; forced
    // when the wait is over.
    bool closeAwaitsRun = false;
    bool closeForced = false;
};

// The process-wide main window; set once it has been shown.
extern MainWindow *theMainWindow;
