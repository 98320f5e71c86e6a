#pragma once

#include "frameassembler.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class AssistThread;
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

    bool open(const QString &portName);
    bool isOpen() const;
    void setReadSize(int size);
    QString portName() const { return portName_; }
    QSerialPort *port() const { return serialPort; }
    CircleBuffer *buffer() const { return ringBuffer; }

signals:
    void postdata(QByteArray data);
    void notice(int code, QString description);

public slots:
    void start(QString portName);
    void stop();
    void readData();
    void writeData(QByteArray data);
    void reset();

private slots:
    void onPortError(QSerialPort::SerialPortError error);
    void checkLine();

private:
    QSerialPort *serialPort;
    CircleBuffer *ringBuffer;
    AssistThread *assistThread = nullptr;
    QString portName_;
    int readSize = 1;
    FrameAssembler assembler { 1 };
    bool lineIsGone() const;

    // Set by the first failure reported after the port was opened, so that one
    // lost line gives one notice however often the heartbeat and a run write.
    bool lossReported = false;
    void reportLoss(const QString &text);

    bool checking = false;
    // Read errors in a row with no byte read in between.
    int quietErrors = 0;
    static constexpr int maxQuietErrors = 20;
};
