#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;

// The updater's serial line to the instrument's loader: 250000 baud, 8 data bits, two
// stop bits, no parity, no flow control. The loader never answers; whatever comes back
// is logged and dropped.
class Telvo : public QObject
{
    Q_OBJECT
public:
    static constexpr int WriteAttempts = 3;
    static constexpr int WriteWaitMs = 1000;

    explicit Telvo(QObject *parent = nullptr);
    ~Telvo() override;

    bool open(const QString &portName);
    void close();
    bool isOpen() const;
    QString portName() const;
    QString errorString() const;

public slots:
    void readData();
    // Writes all bytes and waits until they are out. A wait that fails is repeated a
    // bounded number of times; false means the bytes may not all have gone out.
    bool writeData(QByteArray data);

private:
    QSerialPort *serialPort;
};
