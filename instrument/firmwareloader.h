#pragma once

// The instrument's firmware loader: it takes the updater's 37-byte packets (sync 0xA9,
// type, body, checksum = low byte of the sum of bytes 0-35) and keeps the info packet
// and the image payload in chunk order. It never answers.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class FirmwareLoader
{
public:
    enum class Result { WakeUp, Info, Data, Closing, Rejected };

    static constexpr int PacketSize = 37;
    static constexpr int ChunkSize = 32;
    static constexpr quint8 Sync = 0xA9;
    static constexpr quint8 TypeWakeUp = 0xA8, TypeInfo = 0xA9, TypeData = 0xAA, TypeClose1 = 0xAB,
                            TypeClose2 = 0xAC;

    static quint8 checksum(const QByteArray &packet); // over bytes 0-35

    Result accept(const QByteArray &packet);

    QByteArray info() const { return info_; } // the whole 37-byte info packet, empty if none came
    // Chunks 1..highest in order, 32 bytes each (the sender pads the last one with 0xFF).
    // A chunk that never arrived is filled with 0xFF and listed by missingChunks().
    QByteArray payload() const;
    QList<int> missingChunks() const;
    int chunkCount() const { return chunks_.isEmpty() ? 0 : chunks_.lastKey(); }
    int wakeUps() const { return wakeUps_; }
    int badPackets() const { return badPackets_; }
    bool closed() const { return closing_ >= 2; }

    // Writes the info packet followed by the payload. Returns true only when the file was
    // written and the image is whole (info packet present, no chunk missing).
    bool write(const QString &path, QString *error = nullptr) const;

private:
    void beginSession();

    QByteArray info_;
    QMap<int, QByteArray> chunks_;
    int wakeUps_ = 0;
    int badPackets_ = 0;
    int closing_ = 0;
    bool sessionUsed_ = false;
};
