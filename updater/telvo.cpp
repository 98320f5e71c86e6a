#include "telvo.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QSerialPort>

// Every packet in hex: some 2000 lines for a 64 KiB image, so in a category of its own.
Q_LOGGING_CATEGORY(lcPackets, "kvr.updater.packets")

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
    return serialPort->errorString();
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
    bool queued = false;
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        serialPort->clearError();
        // Bytes still waiting in the port's buffer from a failed wait are not queued
        // again: the loader would see the packet twice.
        if (!queued)
            queued = serialPort->write(data) == data.size();
        if (queued) {
            // Each successful wait moves at least one byte, so this ends.
            while (serialPort->bytesToWrite() > 0 && serialPort->waitForBytesWritten(WriteWaitMs)) { }
            if (serialPort->bytesToWrite() == 0) {
                qCDebug(lcPackets).noquote() << data.toHex(' ');
                return true;
            }
        }
        if (!serialPort->isOpen())
            break;
    }
    qWarning().noquote() << "write failed:" << serialPort->errorString();
    if (serialPort->isOpen())
        serialPort->clear(QSerialPort::Output); // no stale half packet later
    return false;
}
