#pragma once

// The instrument itself: serves the pseudo-terminal, answers the host and runs the
// pressure model. Lives in the simulator's own thread; the facade reaches it only by
// queued calls and through SimShared.

#include "framewriter.h"
#include "hostframeparser.h"
#include "ptyport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;
struct SimShared;

class InstrumentWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReturnRetryMs = 80; // how often a vanished instrument tries its name again
    static constexpr int StallResyncMs = 300; // a partial frame older than this is given up

    explicit InstrumentWorker(std::shared_ptr<SimShared> shared, QObject *parent = nullptr);
    ~InstrumentWorker() override;

public slots:
    bool openPort();
    void shutdown();
    void applyOptions();
    void vanish(int forMs);

signals:
    void hostFrame(QByteArray frame);
    void status(QString text);

private:
    void attach();
    void detach();
    void onReadable();
    void handle(const QList<HostMessage> &messages);
    void handleFrame(const HostMessage &m);
    void act(const HostMessage &m);
    void handleParam(const HostMessage &m);
    void handleFirmware(const QByteArray &packet);
    void startRun(bool vacuum);
    void startPressureTimer(int intervalMs);
    void pressureTick(bool paced = false);
    void tryReturn();
    void freeze();
    void send(quint16 command, const QByteArray &payload, bool answer);

    std::shared_ptr<SimShared> shared_;
    PtyPort port_;
    HostFrameParser parser_;
    FrameWriter writer_;
    QSocketNotifier *readable_ = nullptr;
    QTimer stallTimer_ { this }; // parented, so it moves with the worker into its thread
    QTimer pressureTimer_ { this };
    QTimer vanishTimer_ { this };
    QTimer returnTimer_ { this };
    QTimer freezeTimer_ { this };
    int returnIndex_ = -1;
    bool streaming_ = false;
    static constexpr int MaxCatchUpMs = 250;
    QElapsedTimer paceClock_; // since the pressure timer started; with paceTicks_, the frames owed
    qint64 paceTicks_ = 0;
    double streamStart_ = 0.0;
    double appliedVanishAfter_ = -1;
};
