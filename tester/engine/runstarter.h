#pragma once

#include "heldparameters.h"
#include "testparameters.h"
#include "unitsetting.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class CFixture;

// Starts runs and uploads for a client (the window, or one without widgets):
// every run starts with the setup the operator chose, on an instrument known
// to hold exactly that setup. When the instrument is not known to hold it, the
// setup is uploaded first and the run starts only once the instrument has
// taken the whole upload. The fixture's upload and run workers are used as
// they are; this object only orders them.
class RunStarter : public QObject
{
    Q_OBJECT
public:
    enum StartOutcome {
        Started, // the run was ordered
        Uploading, // the setup goes to the instrument first; the run follows
        NoSetup, // nothing was set up to run with
        Busy, // an upload or a run is still going
    };

    explicit RunStarter(CFixture *fixture, QObject *parent = nullptr);
    ~RunStarter() override;

    // The setup runs start with, set by an upload and by setting a test up. A
    // record shown afterwards (reopened, replayed) replaces the fixture's
    // record but not this: its limits never judge a new run.
    void setSetup(const QString &name, const TestParameters &params, const UnitSetting &unit);
    bool hasSetup() const { return setupKnown; }
    QString setupName() const { return setupFixtureName; }
    TestParameters setupParams() const { return setupValues; }

    // Puts the setup into the fixture and sends it to the instrument. False
    // when there is none, or an upload or a run is still going.
    bool upload();
    // Starts a run in the controller's mode (1, 2 or 7) with the setup.
    StartOutcome start(int mode);
    // Ends the upload in progress: nothing is started, and what the instrument
    // holds is unknown. False when no upload was running.
    bool cancel();

    bool isUploading() const { return uploading; }
    // An upload is running and a run waits for it.
    bool isStartPending() const { return uploading && pendingMode != 0; }

    const HeldParameters &held() const { return heldValues; }
    // The name and values the instrument held when the latest run began.
    QString runFixtureName() const { return runName; }
    TestParameters runParams() const { return runValues; }

public slots:
    // The port was opened, closed or lost: whatever the instrument holds now is
    // unknown, and an upload in progress cannot finish.
    void forgetHeld();

signals:
    void uploadStarted(bool beforeRun);
    // ok is false when the upload failed or was cancelled; then nothing was started.
    void uploadFinished(bool ok, bool beforeRun);

private:
    bool workerAlive() const;
    void applySetup();
    void beginUpload(int mode);
    void finishUpload(bool ok);
    void beginRun(int mode);
    void onNotice(int id);

    QPointer<CFixture> fixture;
    bool setupKnown = false;
    QString setupFixtureName;
    TestParameters setupValues;
    UnitSetting setupUnit;
    HeldParameters heldValues;

    bool uploading = false;
    int pendingMode = 0;
    // Counts uploads, so that a notice of one that was cancelled is not taken
    // for the answer to the next.
    int uploadGeneration = 0;
    QMetaObject::Connection uploadConnection;
    QString uploadName;
    TestParameters uploadValues;
    // The port the upload began on: open, and not closed since.
    int portCloses = 0;
    int uploadPortCloses = 0;
    bool uploadOnOpenPort = false;

    QString runName;
    TestParameters runValues;
};
