/*
 * Decides whether a loaded image may be sent, then sends it as a timer-driven packet sequence.
 * loadImage() caps the read at the largest image that can be numbered and hands the result to
 * refusal(); start() calls refusal() again with an empty path, where only an empty result matters.
 * start() builds the whole packet list up front, and the single-shot pause timer then calls
 * sendNext() once per packet: each call writes one packet, reports progress and restarts the
 * timer. finish() stops the timer and clears running before it emits finished(), and sendNext()
 * checks running again after progress() because a receiver may call stop().
 */
#include "firmwareupload.h"

#include "cfwxprotocol.h"
#include "telvo.h"
#include "updatepacket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

QString FirmwareUpload::text(const char *sourceText)
{
    return QCoreApplication::translate("FirmwareUpload", sourceText);
}

QString FirmwareUpload::loadImage(CFwxProtocol &image, const QString &path)
{
    // A file of exactly this size still loads; one byte more is not read, but its size on disk is
    // still recorded for refusal().
    const qint64 largest
        = CFwxProtocol::HeaderSize + qint64(UpdatePacket::MaxChunks) * CFwxProtocol::ChunkSize;
    image.load(QFile::encodeName(path).constData(), largest);
    return refusal(image, path);
}

QString FirmwareUpload::refusal(const CFwxProtocol &image, const QString &path)
{
    // The type is checked first, because a file that is not regular was never read and has a size
    // of 0.
    switch (image.fileType()) {
    case FirmwareFileType::Regular:
        break;
    case FirmwareFileType::Folder:
        return text("%1 is a folder, not a firmware image; nothing was sent.").arg(path);
    case FirmwareFileType::Pipe:
        return text("%1 is a named pipe, not a firmware image file; nothing was sent.").arg(path);
    case FirmwareFileType::Device:
        return text("%1 is a device, not a firmware image file; nothing was sent.").arg(path);
    case FirmwareFileType::Other:
        return text("%1 is not a regular file; nothing was sent.").arg(path);
    case FirmwareFileType::None:
        return text("Cannot read %1; nothing was sent.").arg(path);
    }
    // Counted from the file on disk: an image too large to number is not read at all.
    const qint64 payload = qMax(qint64(image.size()), image.sizeOnDisk()) - CFwxProtocol::HeaderSize;
    if (payload > qint64(UpdatePacket::MaxChunks) * CFwxProtocol::ChunkSize)
        return text("%1 holds %2 payload bytes, more than the loader can number (%3); nothing was sent.")
            .arg(path)
            .arg(payload)
            .arg(UpdatePacket::MaxChunks * CFwxProtocol::ChunkSize);
    // A regular file of more than one byte that still did not load failed while being read; files
    // of 0 or 1 byte go on to the header message.
    if (!image.isValid() && image.sizeOnDisk() > 1)
        return text("Cannot read %1; nothing was sent.").arg(path);
    if (!image.hasHeader())
        return text("%1 holds %2 bytes, less than the 128-byte header; nothing was sent.")
            .arg(path)
            .arg(qMax(qint64(image.size()), image.sizeOnDisk()));
    // The loader would be told to take a firmware of nothing.
    if (image.payloadSize() == 0)
        return text("%1 holds no firmware, only the 128-byte header; nothing was sent.").arg(path);
    return {};
}

QString FirmwareUpload::summary(const CFwxProtocol &image)
{
    return text("Image for model %1, payload %2 bytes.")
        .arg(QString::fromLatin1(image.modelText().c_str()))
        .arg(image.payloadSize());
}

int FirmwareUpload::packetCount(const CFwxProtocol &image)
{
    // Wake-ups, one info packet, one packet per chunk and two closing packets; this count must
    // agree with the length of UpdatePacket::sequence().
    return UpdatePacket::WakeUpCount + 1 + image.chunkCount() + 2;
}

FirmwareUpload::FirmwareUpload(Telvo *port, QObject *parent)
    : QObject(parent)
    , port(port)
{
    // Single-shot: sendNext() restarts the timer only after its write returns, so shots never
    // overlap.
    pause.setSingleShot(true);
    pause.setTimerType(Qt::PreciseTimer);
    connect(&pause, &QTimer::timeout, this, &FirmwareUpload::sendNext);
}

FirmwareUpload::~FirmwareUpload()
{
    qDebug("~FirmwareUpload");
}

bool FirmwareUpload::start(const CFwxProtocol &image)
{
    // The empty path only gives the message text; only whether a refusal exists decides the
    // result.
    if (running || !port || !port->isOpen() || !refusal(image, {}).isEmpty())
        return false;
    packets = UpdatePacket::sequence(image);
    payloadSize = image.payloadSize();
    chunks = image.chunkCount();
    next = 0;
    running = true;
    qDebug() << payloadSize;
    emit progress(0, packetsTotal());
    // A zero timeout sends the first packet from the event loop after start() has returned and
    // progress(0) has gone out.
    pause.start(0);
    return true;
}

void FirmwareUpload::stop()
{
    if (running)
        finish(Stopped);
}

void FirmwareUpload::sendNext()
{
    if (!running)
        return;
    // next reaches the total only after the pause that follows the final packet, so completion
    // waits for that pause.
    if (next == packetsTotal()) { // the pause after the last closing packet is over
        emit message(text("Update completely!"));
        finish(Completed);
        return;
    }
    if (!port->writeData(packets.at(next))) {
        finish(WriteFailed);
        return;
    }
    const int sent = next++;
    emit progress(next, packetsTotal());
    if (!running) // stopped by a receiver of progress
        return;
    const int info = UpdatePacket::WakeUpCount;
    // sent equals WakeUpCount just after the info packet, which comes right after the wake-ups.
    if (sent == info) {
        emit message(text("Fwx file size: %1 bytes").arg(payloadSize));
        emit message(text("File is uploading,please wait for a moment."));
    }
    // next reaches WakeUpCount + 1 + chunks just after the last data packet; with 3 chunks that is
    // the third data packet.
    if (sent >= info && next == info + 1 + chunks)
        emit message(text("Send count: %1").arg(chunks));
    if (running)
        pause.start(timing.packetPauseMs + (sent < info ? timing.wakeUpExtraMs : 0));
}

void FirmwareUpload::finish(Outcome outcome)
{
    // The timer stops first so that no queued shot sends another packet; running is cleared before
    // the signal, so a receiver sees isRunning() false and start() would accept a new upload.
    pause.stop();
    running = false;
    emit finished(outcome);
}
