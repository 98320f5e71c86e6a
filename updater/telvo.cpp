#include "telvo.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#endif

// Every packet in hex: some 2000 lines for a 64 KiB image, so in a category of its own.
Q_LOGGING_CATEGORY(lcPackets, "kvr.updater.packets")

namespace
{

int driverQueue(qintptr handle)
{
#ifdef Q_OS_UNIX
    int pending = 0;
    return ::ioctl(int(handle), TIOCOUTQ, &pending) == 0 ? pending : -1;
#else
    Q_UNUSED(handle)
    return -1;
#endif
}

Telvo::OutputQueue &outputQueue()
{
    static Telvo::OutputQueue queue = driverQueue;
    return queue;
}

} // namespace

void Telvo::setOutputQueueForTest(OutputQueue queue)
{
    outputQueue() = queue ? std::move(queue) : OutputQueue(driverQueue);
}

Telvo::Telvo(QObject *parent)
    : QObject(parent)
    , serialPort(new QSerialPort(this))
{
    connect(serialPort, &QSerialPort::readyRead, this, &Telvo::readData);
}

Telvo::~Telvo()
{
    close();
    qDebug("~Telvo");
}

bool Telvo::open(const QString &portName)
{
    close();
    writeError.clear();
    serialPort->setPortName(portName);
    serialPort->setBaudRate(250000, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setStopBits(QSerialPort::TwoStop);
    serialPort->setParity(QSerialPort::NoParity);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    const bool opened = serialPort->open(QIODevice::ReadWrite);
    qDebug(opened ? "Com9 open succee!" : "Com9 open fatel!");
    return opened;
}

void Telvo::close()
{
    if (serialPort->isOpen())
        serialPort->close();
}

bool Telvo::isOpen() const
{
    return serialPort->isOpen();
}

QString Telvo::portName() const
{
    return serialPort->portName();
}

QString Telvo::errorString() const
{
    return writeError.isEmpty() ? serialPort->errorString() : writeError;
}

void Telvo::readData()
{
    const QByteArray bytes = serialPort->readAll();
    if (!bytes.isEmpty())
        qCDebug(lcPackets).noquote() << "received" << bytes.toHex(' ');
}

bool Telvo::writeData(QByteArray data)
{
    if (!serialPort->isOpen())
        return false;
    writeError.clear();
    bool queued = false;
    bool handedOver = false;
    for (int attempt = 0; attempt < WriteAttempts && !handedOver; ++attempt) {
        serialPort->clearError();
        // Bytes still waiting in the port's buffer from a failed wait are not queued
        // again: the loader would see the packet twice.
        if (!queued)
            queued = serialPort->write(data) == data.size();
        if (queued) {
            // Each successful wait moves at least one byte, so this ends.
            while (serialPort->bytesToWrite() > 0 && serialPort->waitForBytesWritten(WriteWaitMs)) { }
            handedOver = serialPort->bytesToWrite() == 0;
        }
        if (!serialPort->isOpen())
            break;
    }
    if (!handedOver)
        writeError = serialPort->errorString();
    else if (drain()) {
        qCDebug(lcPackets).noquote() << data.toHex(' ');
        return true;
    }
    qWarning().noquote() << "write failed:" << writeError;
    if (serialPort->isOpen())
        serialPort->clear(QSerialPort::Output); // no stale half packet later
    return false;
}

// Bytes handed to the driver have not left yet: the driver and the adapter buffer
// kilobytes, so a line that stopped would still take a whole small image. tcdrain()
// alone could wait forever, so first wait for the driver's queue within a bound.
bool Telvo::drain()
{
#ifdef Q_OS_UNIX
    const qintptr handle = serialPort->handle();
    QDeadlineTimer deadline(DrainWaitMs, Qt::PreciseTimer);
    for (int pending = outputQueue()(handle); pending > 0; pending = outputQueue()(handle)) {
        if (deadline.hasExpired()) {
            writeError = QStringLiteral("%1 bytes still not sent after %2 ms").arg(pending).arg(DrainWaitMs);
            return false;
        }
        QThread::usleep(500); // a byte takes 44 us at 250000 baud
    }
    while (::tcdrain(int(handle)) != 0) {
        if (errno != EINTR) {
            writeError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
#endif
    return true;
}
