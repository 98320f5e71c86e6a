#pragma once

#include <QByteArray>
#include <QList>

class CFwxProtocol;

// The firmware loader's 37-byte packets: sync 0xA9, type, 34 body bytes and a checksum
// (low byte of the sum of bytes 0-35). The loader never answers, so these bytes are all
// there is to the exchange.
namespace UpdatePacket
{
inline constexpr int Size = 37;
inline constexpr int WakeUpCount = 41;
inline constexpr quint8 Sync = 0xA9;
inline constexpr quint8 TypeWakeUp = 0xA8, TypeInfo = 0xA9, TypeData = 0xAA, TypeClose1 = 0xAB,
                        TypeClose2 = 0xAC;
// Chunk numbers travel in 16 bits, so an image can have no more chunks than this.
inline constexpr int MaxChunks = 0xFFFF;

quint8 checksum(const QByteArray &packet); // over bytes 0-35
QByteArray wakeUp();
QByteArray info(const CFwxProtocol &image);
QByteArray data(const CFwxProtocol &image, int chunk); // chunk counts from 1
QByteArray closing(quint8 type); // TypeClose1 or TypeClose2, zero body

// The whole upload in sending order: wake-ups, info, data, both closing packets.
QList<QByteArray> sequence(const CFwxProtocol &image);
} // namespace UpdatePacket
