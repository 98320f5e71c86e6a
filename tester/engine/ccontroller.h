#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class CFixture;

// Runs one pressure, vacuum or combined test in the fixture's worker thread:
// sends the run's commands, keeps the latest pressure, and once a second
// samples, judges and reports on the fixture's notice bus.
class CController : public QObject
{
    Q_OBJECT
public:
    CController(QObject *parent, CFixture *fixture);
    ~CController() override;

    int judge(float pressure);
    // One sampling step: sample, append, judge, act, report. The tick timer calls it.
    void tick();

    // Production: 1000 ms tick, 301000 ms phase timeout, 100 ms pauses between commands.
    struct Timing {
        int tickMs = 1000;
        int phaseTimeoutMs = 301000;
        int pauseMs = 100;
    };
    static void setTimingForTest(const Timing &timing);
    static Timing timing();

    CFixture *fixture;
    int mode = 0;
    int tickTimerId = -1;
    int timeoutTimerId = -1;
    float pressure = 0.0f;
    int remaining = 0;
    int holdCount = 0;
    int state = 0;
    QString message;
    // Ticks in a row without a pressure frame, counted from the latest CMD_START.
    int silentTicks = 0;
    // Ticks since the run started, silent ones included: the second a sample was taken.
    int tickCount = 0;
    // The instrument reports at least once a second; this many silent ticks mean it stopped.
    static constexpr int MaxSilentTicks = 3;

signals:
    void send2device(QByteArray cmd);

public slots:
    void on_device_postdata(QByteArray cmd);
    // The text is not read: taken by reference, it is never copied in the
    // worker thread out of the queued call that brought it.
    void onNotify(int id, const QString &msg);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void sendCommand(quint16 code, const QByteArray &payload = QByteArray());
    void sendLink();
    void startTest();
    void sendHold();
    void startPhase(int m);
    void endTest();
    void endWithTimeout();
    void pause();

    bool pressureArrived = false;
};
