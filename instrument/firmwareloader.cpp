/*
 * Rebuilds one firmware image from the updater's packets. accept() checks size, sync byte and
 * checksum, then uses the type byte to keep the info packet, file a 32-byte chunk under its
 * number, or count wake-ups and closings. payload() and missingChunks() walk the chunk map up to
 * its highest number, and write() saves the info packet followed by the payload. A wake-up after
 * any info, data or closing packet clears the session before it is counted.
 */
#include "firmwareloader.h"

#include <QFile>

quint8 FirmwareLoader::checksum(const QByteArray &packet)
{
    unsigned sum = 0;
    // Sums bytes 0-35 only; the size bound also keeps a short packet from being read past its end.
    for (int i = 0; i < PacketSize - 1 && i < packet.size(); ++i)
        sum += quint8(packet[i]);
    return quint8(sum & 0xFF);
}

FirmwareLoader::Result FirmwareLoader::accept(const QByteArray &packet)
{
    if (packet.size() != PacketSize || quint8(packet[0]) != Sync
        || quint8(packet[PacketSize - 1]) != checksum(packet)) {
        ++badPackets_;
        return Result::Rejected;
    }
    switch (quint8(packet[1])) {
    case TypeWakeUp:
        // A wake-up after an earlier upload has begun starts a new image.
        if (sessionUsed_)
            beginSession();
        ++wakeUps_;
        return Result::WakeUp;
    case TypeInfo:
        info_ = packet;
        sessionUsed_ = true;
        return Result::Info;
    case TypeData: {
        const int chunk = (quint8(packet[2]) << 8) | quint8(packet[3]);
        if (chunk < 1) { // chunks count from 1; 0 cannot be placed
            ++badPackets_;
            return Result::Rejected;
        }
        // Always bytes 4-35, exactly 32 since the size was checked; a repeated chunk number
        // replaces the earlier body.
        chunks_.insert(chunk, packet.mid(4, ChunkSize));
        sessionUsed_ = true;
        return Result::Data;
    }
    case TypeClose1:
    case TypeClose2:
        ++closing_;
        sessionUsed_ = true;
        return Result::Closing;
    default:
        ++badPackets_;
        return Result::Rejected;
    }
}

QByteArray FirmwareLoader::payload() const
{
    QByteArray out;
    const int count = chunkCount();
    out.reserve(count * ChunkSize);
    for (int n = 1; n <= count; ++n)
        out.append(chunks_.value(n, QByteArray(ChunkSize, char(0xFF))));
    return out;
}

QList<int> FirmwareLoader::missingChunks() const
{
    QList<int> missing;
    for (int n = 1; n <= chunkCount(); ++n)
        if (!chunks_.contains(n))
            missing.append(n);
    return missing;
}

bool FirmwareLoader::write(const QString &path, QString *error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = info_ + payload();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // These checks come after the write, so an incomplete image still lands on disk while the call
    // returns false.
    if (info_.isEmpty() || !missingChunks().isEmpty()) {
        if (error)
            *error = info_.isEmpty() ? QStringLiteral("no info packet received")
                                     : QStringLiteral("%1 chunk(s) missing").arg(missingChunks().size());
        return false;
    }
    return true;
}

void FirmwareLoader::beginSession()
{
    info_.clear();
    chunks_.clear();
    wakeUps_ = 0;
    closing_ = 0;
    sessionUsed_ = false;
}
