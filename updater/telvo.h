#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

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
    // A packet takes under 2 ms on the line; bytes the driver still holds after this
    // long are not going out.
    static constexpr int DrainWaitMs = 1000;

    // How many bytes the driver of the port with this handle still holds for the line,
    // -1 when it cannot tell.
    using OutputQueue = std::function<int(qintptr handle)>;

    explicit Telvo(QObject *parent = nullptr);
    ~Telvo() override;

    bool open(const QString &portName);
    void close();
    bool isOpen() const;
    QString portName() const;
    QString errorString() const; // why the last write failed, else the port's own error

    // Test seam: a port whose driver never lets go of its bytes, which a
    // pseudo-terminal cannot show. An empty function restores the real query.
    static void setOutputQueueForTest(OutputQueue queue);

public slots:
    void readData();
    // Writes all bytes and waits until they have left the port: handed to the driver
    // (a wait that fails is repeated a bounded number of times) and drained from it
    // within DrainWaitMs. False means the loader may not have got them all.
    bool writeData(QByteArray data);

private:
    bool drain();

    QSerialPort *serialPort;
    QString writeError;
};
