#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class SearchThread;
class Telvo;

// Keeps the link to the instrument alive for a program without a window, as
// the window's heartbeat does: every HeartbeatMs a CMD_LINK frame on the open
// port; while the port is closed, the last port is reopened (connected once it
// echoes), or the ports are searched when none is known. The search's and the
// worker's notices go to whoever consumes notices; this object only acts on
// the search's finding (notice 2) by opening the port.
class LinkKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeartbeatMs = 2000;
    static constexpr int FirstSearchMs = 1000;

    explicit LinkKeeper(Telvo *serial, QObject *parent = nullptr);
    ~LinkKeeper() override;

    // Starts the heartbeat and, FirstSearchMs later, the first search.
    void start();
    // Stops the heartbeat and waits for a search under way.
    void stop();
    bool isRunning() const { return heartbeatId > 0; }
    // Probes only these ports instead of every candidate (empty: all).
    void setCandidates(const QStringList &names) { candidates = names; }

    // Test seam: the heartbeat's period; production keeps HeartbeatMs.
    void setHeartbeatForTest(int ms) { heartbeatMs = ms; }

signals:
    // A search's report: 2 found (the port is opened), 128 nothing, 132 no
    // permission, 133 busy.
    void notice(int code, QString text);

public slots:
    void beat();
    void search();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void onSearchNotice(int code, const QString &text);

    QPointer<Telvo> serial;
    QPointer<SearchThread> running;
    QStringList candidates;
    int heartbeatId = -1;
    int firstSearchId = -1;
    int heartbeatMs = HeartbeatMs;
};
