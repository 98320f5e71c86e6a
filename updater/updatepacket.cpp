/*
 * Builds the loader's 37-byte packets. packet fills in the sync and type bytes, each builder fills
 * the body, and sealed writes the checksum last. sequence puts them in sending order; for an image
 * of 100 chunks that is 41 + 1 + 100 + 2 = 144 packets.
 */
#include "updatepacket.h"

#include "cfwxprotocol.h"

#include <string>

namespace
{

QByteArray packet(quint8 type)
{
    QByteArray p(UpdatePacket::Size, '\0');
    p[0] = char(UpdatePacket::Sync);
    p[1] = char(type);
    return p;
}

QByteArray sealed(QByteArray p)
{
    p[UpdatePacket::Size - 1] = char(UpdatePacket::checksum(p));
    return p;
}

} // namespace

quint8 UpdatePacket::checksum(const QByteArray &packet)
{
    unsigned sum = 0;
    // A shorter array is summed only as far as it goes.
    for (int i = 0; i < Size - 1 && i < packet.size(); ++i)
        sum += quint8(packet[i]);
    // Only the low byte counts: a sum of 0x1A3 gives 0xA3.
    return quint8(sum & 0xFF);
}

QByteArray UpdatePacket::wakeUp()
{
    QByteArray p = packet(TypeWakeUp);
    for (int offset = 2; offset < Size - 1; ++offset)
        p[offset] = char(offset % 2 == 0 ? 0xA9 + offset / 2 : 0xA8);
    return sealed(p);
}

QByteArray UpdatePacket::info(const CFwxProtocol &image)
{
    QByteArray p = packet(TypeInfo);
    // Body layout: header byte 96 at 4, maker text from 5, up to 8 model characters at 14-21, and
    // header bytes 114-127 at 22-35, which ends just before the checksum.
    p[4] = char(image.headerByte(96));
    const QByteArray maker("Quillarex");
    p.replace(5, maker.size(), maker);
    const std::string model = image.modelText(); // at most 8 characters
    for (size_t i = 0; i < model.size() && i < 8; ++i)
        p[14 + int(i)] = model[i];
    for (int offset = 114; offset < 128; ++offset)
        p[22 + offset - 114] = char(image.headerByte(offset));
    return sealed(p);
}

QByteArray UpdatePacket::data(const CFwxProtocol &image, int chunk)
{
    QByteArray p = packet(TypeData);
    // The chunk number goes high byte first: chunk 300 gives 0x01, 0x2C.
    p[2] = char((chunk >> 8) & 0xFF);
    p[3] = char(chunk & 0xFF);
    QByteArray body(CFwxProtocol::ChunkSize, char(0xFF)); // a short last chunk keeps the padding
    // Chunk 1 decodes from payload offset 0.
    image.decodePayload(body.data(), (chunk - 1) * CFwxProtocol::ChunkSize, CFwxProtocol::ChunkSize);
    p.replace(4, body.size(), body);
    return sealed(p);
}

QByteArray UpdatePacket::closing(quint8 type)
{
    return sealed(packet(type));
}

QList<QByteArray> UpdatePacket::sequence(const CFwxProtocol &image)
{
    QList<QByteArray> packets;
    const int chunks = image.chunkCount();
    packets.reserve(WakeUpCount + 1 + chunks + 2);
    const QByteArray wake = wakeUp();
    for (int i = 0; i < WakeUpCount; ++i)
        packets.append(wake);
    packets.append(info(image));
    for (int chunk = 1; chunk <= chunks; ++chunk)
        packets.append(data(image, chunk));
    packets.append(closing(TypeClose1));
    packets.append(closing(TypeClose2));
    return packets;
}
