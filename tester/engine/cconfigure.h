#pragma once

#include "testparameters.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class CFixture;

// Programs the instrument with the fixture's name and six values through a
// lock-step dialogue of CMD_PARAM frames: each answer names the step the
// instrument took, and decides what is sent next.
class CConfigure : public QObject
{
    Q_OBJECT
public:
    CConfigure(QObject *parent, CFixture *fixture);
    ~CConfigure() override;

    // Sends the opening frame; called from the thread that started the worker.
    void startUpload();

    // An upload whose sent step gets no accepted answer within this time fails.
    static void setAnswerTimeoutForTest(int ms);
    static int answerTimeout();

    // The longest name the upload carries whole, in UTF-8 bytes: its frame
    // gives the length in one byte, and that byte also counts the step's own.
    static constexpr int MaxNameBytes = 254;

signals:
    void send2device(QByteArray cmd);

public slots:
    void on_device_postdata(QByteArray cmd);
    // Starts (or restarts) the wait for the instrument's answer; runs in the worker's thread.
    void armAnswerTimer();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void sendValue(quint8 step, const QByteArray &value);
    void sendName();
    void send(const QByteArray &frame);

    CFixture *fixture;
    // What is sent: the fixture's name and values when the upload was made.
    // The worker's thread never reads the fixture's record, which the window
    // may replace meanwhile (a record opened during an upload).
    QString fixtureName;
    TestParameters params;
    int answerTimerId = 0;
    bool finished = false;
};
