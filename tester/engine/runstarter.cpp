#include "runstarter.h"

#include "cfixture.h"
#include "notices.h"
#include "telvo.h"

#include <QDebug>
#include <QSerialPort>
#include <QThread>

RunStarter::RunStarter(CFixture *fixture, QObject *parent)
    : QObject(parent)
    , fixture(fixture)
{
    if (!fixture)
        return;
    // A stop request while the setup is still being uploaded cancels the start.
    connect(fixture, &CFixture::notice, this, [this](int id, const QString &) { onNotice(id); });
    if (Telvo *serial = fixture->serial) {
        // Every closing of the port (a loss, the updater taking it, the window
        // closing) comes through here; a reopen follows a close, and the first
        // opening starts with nothing known.
        connect(serial->port(), &QIODevice::aboutToClose, this, [this] {
            ++portCloses;
            forgetHeld();
        });
        connect(serial, &Telvo::notice, this, [this](int code, const QString &) {
            // A reopened port is taken for the instrument once it has echoed
            // the probe; an upload begun on it meanwhile talks to that same
            // instrument and is let finish (its end sets what is held).
            if (code == NoticeConnected && uploading && uploadOnOpenPort && uploadPortCloses == portCloses) {
                qDebug() << "echo of the reopened port: the upload on it goes on";
                return;
            }
            if (code == NoticeConnected || code == NoticeLinkLost)
                forgetHeld();
        });
    }
}

RunStarter::~RunStarter()
{
    disconnect(uploadConnection);
}

void RunStarter::setSetup(const QString &name, const TestParameters &params, const UnitSetting &unit)
{
    setupKnown = true;
    setupFixtureName = name;
    setupValues = params;
    setupUnit = unit;
}

void RunStarter::applySetup()
{
    fixture->fixtureName = setupFixtureName;
    fixture->params = setupValues;
    fixture->unitSetting = setupUnit;
}

bool RunStarter::workerAlive() const
{
    // A run still going would be cut off without its hold and end frames.
    return uploading || (fixture && fixture->workThread && fixture->workThread->isRunning());
}

bool RunStarter::upload()
{
    if (!fixture || !setupKnown || workerAlive())
        return false;
    applySetup();
    beginUpload(0);
    return true;
}

RunStarter::StartOutcome RunStarter::start(int mode)
{
    if (!fixture || !setupKnown)
        return NoSetup;
    if (workerAlive())
        return Busy;
    applySetup();
    if (heldValues.holds(fixture->fixtureName, fixture->params)) {
        beginRun(mode);
        return Started;
    }
    qDebug().noquote() << "instrument not known to hold" << fixture->fixtureName
                       << "- uploading before the run";
    beginUpload(mode);
    return Uploading;
}

bool RunStarter::cancel()
{
    if (!uploading)
        return false;
    qDebug() << "upload cancelled";
    finishUpload(false);
    return true;
}

void RunStarter::forgetHeld()
{
    if (uploading)
        finishUpload(false);
    heldValues.forget();
}

void RunStarter::beginUpload(int mode)
{
    uploading = true;
    pendingMode = mode;
    // Part of an upload may reach the instrument before it fails.
    heldValues.forget();
    uploadName = fixture->fixtureName;
    uploadValues = fixture->params;
    uploadOnOpenPort = fixture->serial && fixture->serial->isOpen();
    uploadPortCloses = portCloses;
    const int generation = ++uploadGeneration;
    disconnect(uploadConnection);
    uploadConnection = connect(fixture, &CFixture::notice, this, [this, generation](int id, const QString &) {
        if (generation != uploadGeneration || !uploading)
            return;
        if (id == NoticeUploadDone)
            finishUpload(true);
        else if (id == NoticeUploadFailed)
            finishUpload(false);
    });
    emit uploadStarted(mode != 0);
    fixture->startConfigure();
}

void RunStarter::finishUpload(bool ok)
{
    if (!uploading)
        return;
    uploading = false;
    ++uploadGeneration;
    disconnect(uploadConnection);
    const int mode = pendingMode;
    pendingMode = 0;
    if (fixture)
        fixture->stopWorkThread();
    if (ok)
        heldValues.set(uploadName, uploadValues);
    else
        heldValues.forget();
    emit uploadFinished(ok, mode != 0);
    if (ok && mode != 0 && fixture) {
        // The run goes with what was uploaded, whatever replaced the fixture's
        // record meanwhile.
        fixture->fixtureName = uploadName;
        fixture->params = uploadValues;
        beginRun(mode);
    }
}

void RunStarter::beginRun(int mode)
{
    runName = fixture->fixtureName;
    runValues = fixture->params;
    fixture->startController(mode);
    emit fixture->notice(NoticeTestStarted, QString());
    const int holdTime = mode == 2 ? runValues.vacuumHoldTime : runValues.pressureHoldTime;
    emit fixture->notice(NoticeHoldTime, QString::number(holdTime));
}

void RunStarter::onNotice(int id)
{
    if (id == NoticeTestStopped && isStartPending())
        cancel();
}
