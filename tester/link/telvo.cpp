#include "telvo.h"

#include "assistthread.h"
#include "circlebuffer.h"

#include "cprotocols.h"

#include <QDebug>
#include <QTimer>

#include <atomic>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace
{
std::atomic<int> echoTimeoutMs { 1000 };
}

Telvo::Telvo(QObject *parent)
    : QObject(parent)
    , serialPort(new QSerialPort(this))
    , ringBuffer(new CircleBuffer(this, 200))
    , echoTimer(new QTimer(this))
{
    connect(serialPort, &QSerialPort::readyRead, this, &Telvo::readData);
    connect(serialPort, &QSerialPort::errorOccurred, this, &Telvo::onPortError);
    echoTimer->setSingleShot(true);
    connect(echoTimer, &QTimer::timeout, this, &Telvo::noEcho);
}

void Telvo::setEchoTimeoutForTest(int ms)
{
    echoTimeoutMs = ms;
}

Telvo::~Telvo()
{
    stop();
    delete ringBuffer;
    delete serialPort;
    qDebug() << "~Telvo";
}

bool Telvo::open(const QString &name)
{
    if (serialPort->isOpen()) {
        qWarning() << "serial port already open:" << serialPort->portName();
        lastAccess = InstrumentPort::Access::Failed;
        return false;
    }
    lastAccess = InstrumentPort::open(*serialPort, deviceLock, name);
    if (lastAccess == InstrumentPort::Access::Opened) {
        portName_ = name;
        lossReported = false;
        checking = false;
        quietErrors = 0;
        assembler.clear();
        qDebug() << "serial port open succee.";
        return true;
    }
    qDebug() << "serial port open fatel!" << InstrumentPort::nameOf(lastAccess);
    return false;
}

void Telvo::closePort()
{
    if (serialPort->isOpen())
        serialPort->close();
    deviceLock.release();
}

bool Telvo::isOpen() const
{
    return serialPort->isOpen();
}

void Telvo::setReadSize(int size)
{
    readSize = size;
    ringBuffer->setBlockSize(size);
    assembler = FrameAssembler(qMax(size, 1));
}

bool Telvo::startReception(const QString &name)
{
    // A line found gone closes the port but leaves its reception thread to
    // whoever takes the loss; a second thread would deliver every block twice.
    endReception();
    if (!open(name))
        return false;
    assistThread = new AssistThread(this, ringBuffer);
    connect(assistThread, &QThread::started, assistThread, &AssistThread::wakeup);
    connect(assistThread, &QThread::finished, assistThread, &QObject::deleteLater);
    connect(assistThread, &AssistThread::postdata, this, &Telvo::postdata);
    assistThread->start(QThread::InheritPriority);
    return assistThread->isRunning();
}

void Telvo::start(QString name)
{
    if (startReception(name)) {
        emit notice(1, tr("start telvo succeed."));
        return;
    }
    emit notice(128, QStringLiteral("start telvo fatel!"));
}

void Telvo::reopen()
{
    const QString name = portName_;
    if (name.isEmpty() || !startReception(name)) {
        emit notice(128, QStringLiteral("start telvo fatel!"));
        return;
    }
    probeName = name.toUtf8();
    CProtocols codec;
    // A name past the payload's 11 bytes goes out as zeros, as in the search;
    // then no echo can name it, and the port is searched for afresh.
    writeData(CProtocols::bytes(codec.pack(CMD_LINK, probeName.constData(), probeName.size())));
    if (!probeName.isEmpty())
        echoTimer->start(echoTimeoutMs.load());
}

bool Telvo::isEchoOfProbe(const QByteArray &block) const
{
    CProtocols codec;
    const ProtocolFrame answer = codec.fromByteArray(block);
    // Judged as the search judges an echo: no checksum test.
    if (answer.head != HEAD_DEVICE || answer.tail != TAIL_DEVICE || answer.command != CMD_LINK)
        return false;
    QByteArray text(reinterpret_cast<const char *>(answer.payload), qMin<int>(answer.length, PAYLOAD_SIZE));
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return text == probeName;
}

void Telvo::noEcho()
{
    if (probeName.isEmpty())
        return;
    qDebug().noquote() << "no answer to the probe on" << portName_ << "- searching again";
    stop();
    portName_.clear();
    emit notice(128, QStringLiteral("start telvo fatel!"));
}

void Telvo::stop()
{
    echoTimer->stop();
    probeName.clear();
    closePort();
    ringBuffer->clear();
    assembler.clear();
    endReception();
}

void Telvo::endReception()
{
    if (!assistThread)
        return;
    assistThread->suspend();
    ringBuffer->wakeReader();
    assistThread->exit(0);
    assistThread->wait();
    ringBuffer->dropWakeups();
    delete assistThread;
    assistThread = nullptr;
    qDebug() << "assistThread return code: " << 0;
}

void Telvo::readData()
{
    // Take everything the port has: frames arrive split and merged across reads.
    const QByteArray bytes = serialPort->readAll();
    if (!bytes.isEmpty())
        quietErrors = 0;
    if (readSize <= 1) {
        for (char c : bytes)
            ringBuffer->write(QByteArray(1, c));
        return;
    }
    for (const QByteArray &block : assembler.feed(bytes)) {
        if (!probeName.isEmpty() && isEchoOfProbe(block)) {
            echoTimer->stop();
            probeName.clear();
            emit notice(1, tr("start telvo succeed."));
        }
        ringBuffer->write(block);
    }
}

void Telvo::writeData(QByteArray data)
{
    if (lossReported && !serialPort->isOpen()) {
        qDebug() << "link lost, write dropped";
        return;
    }
    const qint64 n = serialPort->write(data.constData(), data.size());
    if (!serialPort->waitForBytesWritten(200))
        reportLoss(QStringLiteral("Error: Operation time out or an error occurred,%1")
                       .arg(serialPort->errorString()));
    else if (n == -1)
        reportLoss(
            QStringLiteral("Error: Failed to write the data to port,%1").arg(serialPort->errorString()));
    else if (n != data.size())
        reportLoss(
            QStringLiteral("Error: Failed to write all the data to port,%1").arg(serialPort->errorString()));
}

void Telvo::reportLoss(const QString &text)
{
    if (lossReported) {
        qDebug().noquote() << "link lost, not reported again:" << text;
        return;
    }
    lossReported = true;
    emit notice(129, text);
}

void Telvo::reset()
{
    ringBuffer->clear();
    assembler.clear();
}

void Telvo::onPortError(QSerialPort::SerialPortError error)
{
    // Read errors come in two kinds. A vanished adapter makes the port repeat its
    // error endlessly at full CPU until it is closed. But the port also reports a
    // read error when its notifier fires for bytes that a write's wait already
    // took (EAGAIN), and then stops reading. Look at the line itself, outside the
    // port's own notification, before calling the link lost.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (checking || !serialPort->isOpen())
        return;
    checking = true;
    QMetaObject::invokeMethod(this, "checkLine", Qt::QueuedConnection);
}

bool Telvo::lineIsGone() const
{
#ifdef Q_OS_UNIX
    pollfd p { int(serialPort->handle()), POLLIN, 0 };
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

void Telvo::checkLine()
{
    if (!checking)
        return;
    checking = false;
    if (!serialPort->isOpen())
        return;
    // A line that keeps failing without ever delivering a byte is gone too,
    // whatever poll() says of it.
    if (!lineIsGone() && ++quietErrors <= maxQuietErrors) {
        serialPort->clearError();
        readData(); // reading again also re-arms the port's read notifications
        return;
    }
    quietErrors = 0;
    const QString text = serialPort->errorString();
    closePort();
    reportLoss(QStringLiteral("Error: The port is gone,%1").arg(text));
}
