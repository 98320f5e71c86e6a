#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

// One scan of every serial port for the instrument: probe each with its own
// name and keep the name the instrument echoes back. Reports notice 2 with the
// name, or 128 when nothing answered (132 with the adapter's name when the
// instrument's adapter is there but this user may not open it).
class SearchThread : public QThread
{
    Q_OBJECT
public:
    explicit SearchThread(QObject *parent = nullptr);
    ~SearchThread() override;

    void search(QString &portName);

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
    QMutex mutex;
};
