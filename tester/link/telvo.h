#pragma once

#include "devicelock.h"
#include "frameassembler.h"
#include "instrumentport.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class AssistThread;
class QTimer;
class CircleBuffer;

// The one owner of the serial port to the instrument: opens it with the
// instrument's settings, writes frames, and delivers received 20-byte blocks
// through a ring buffer and a reception thread.
class Telvo : public QObject
{
    Q_OBJECT
public:
    explicit Telvo(QObject *parent = nullptr);
    ~Telvo() override;

    // Opens the port and locks its device (see DeviceLock); false when either
    // failed, and then lastOpen() says why.
    bool open(const QString &portName);
    InstrumentPort::Access lastOpen() const { return lastAccess; }
    bool isOpen() const;
    void setReadSize(int size);
    QString portName() const { return portName_; }
    QSerialPort *port() const { return serialPort; }
    CircleBuffer *buffer() const { return ringBuffer; }
    // Whether a reopened port is waiting for the instrument's echo.
    bool awaitingEcho() const { return probeName.size() > 0; }

    // How long a reopened port waits for the echo of its probe; production keeps 1000 ms.
    static void setEchoTimeoutForTest(int ms);

signals:
    void postdata(QByteArray data);
    void notice(int code, QString description);

public slots:
    void start(QString portName);
    // Reopens the remembered port. Another device may have been given its
    // name meanwhile, so the search's probe goes out first, and the port
    // counts as connected only once the instrument echoes it: no echo within
    // the echo time-out closes the port and forgets its name.
    void reopen();
    void stop();
    void readData();
    void writeData(QByteArray data);
    void reset();

private:
    // Ends the reception thread, if one runs.
    void endReception();

private slots:
    void onPortError(QSerialPort::SerialPortError error);
    void checkLine();
    void noEcho();

private:
    QSerialPort *serialPort;
    // Held while the port is open, released right after it is closed.
    DeviceLock deviceLock;
    InstrumentPort::Access lastAccess = InstrumentPort::Access::Missing;
    void closePort();
    CircleBuffer *ringBuffer;
    AssistThread *assistThread = nullptr;
    QString portName_;
    int readSize = 1;
    FrameAssembler assembler { 1 };
    bool lineIsGone() const;
    // Opens the port and starts the reception thread.
    bool startReception(const QString &name);
    bool isEchoOfProbe(const QByteArray &block) const;

    // The name a reopened port was probed with, until its echo came; empty otherwise.
    QByteArray probeName;
    QTimer *echoTimer;

    // Set by the first failure reported after the port was opened, so that one
    // lost line gives one notice however often the heartbeat and a run write.
    bool lossReported = false;
    void reportLoss(const QString &text);

    bool checking = false;
    // Read errors in a row with no byte read in between.
    int quietErrors = 0;
    static constexpr int maxQuietErrors = 20;
};
