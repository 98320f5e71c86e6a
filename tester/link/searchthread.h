#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

// One scan of every serial port for the instrument: probe each with its own
// name and keep the name the instrument echoes back. Reports notice 2 with the
// name, or 128 when nothing answered: 133 with the port's name instead when
// a port that may be the instrument's (its adapter, or one named in the
// extra-ports variable) is held by another program, 132 with the adapter's
// name when the adapter is there but this user may not open it.
class SearchThread : public QThread
{
    Q_OBJECT
public:
    explicit SearchThread(QObject *parent = nullptr);
    ~SearchThread() override;

    // Probes only these names, in this order, instead of every candidate port
    // (a run told its port probes just that one); a held one among them always
    // counts as busy. Set before the search starts.
    void setCandidates(const QStringList &names);

    // The search itself, synchronous: `portName` becomes the name the last
    // answering port echoed and is left as it was when none answered.
    void search(QString &portName);
    // The ports that may be the instrument's and that the last search found
    // held by another program, in the order probed. Ask once the search has ended.
    QStringList busyPorts() const;

    // Answer wait per read and the pause before the thread ends; production keeps 100 / 500 ms.
    static void setTimingForTest(int answerWaitMs, int pauseMs);

signals:
    void notice(int code, QString text);

protected:
    void run() override;

private:
    QString portName;
    // The instrument's adapter, when it was there but refused for lack of permission.
    QString refusedAdapter;
    QStringList busy;
    bool restricted = false;
    QStringList restrictedTo;
    mutable QMutex mutex;
};
