/*
 * Builds and reads the instrument's byte frames on its own, apart from the program's codec. Every
 * builder lays out head bytes, a little-endian command, a length byte, the payload, a
 * little-endian checksum and tail bytes; the fixed forms are always FrameSize bytes, while the
 * variable form is the data length plus FrameOverhead. The checksum helpers sum the two command
 * bytes, the length byte and each payload byte, and keep only the low 16 bits.
 */
#include "simframe.h"

#include <cstring>

namespace simframe
{

namespace
{

void putU16LE(QByteArray &out, int offset, quint16 value)
{
    // Low byte first: 0x8003 is stored as 03 80.
    out[offset] = char(value & 0xFF);
    out[offset + 1] = char(value >> 8);
}

} // namespace

quint16 unsignedChecksum(quint16 command, int length, const char *payload)
{
    // Example: command 0x8003, length 11, all-zero payload gives 0x03 + 0x80 + 0x0B = 0x8E.
    unsigned sum = (command & 0xFF) + (command >> 8) + unsigned(length & 0xFF);
    for (int i = 0; i < length; ++i)
        sum += quint8(payload[i]);
    return quint16(sum);
}

quint16 signedChecksum(quint16 command, int length, const char *payload)
{
    int sum = (command & 0xFF) + (command >> 8) + (length & 0xFF);
    // Bytes count as -128..127 here, so 0xFF subtracts 1: for command 0x8006 and the one-byte
    // payload FF the sum is 0x0086, where the unsigned rule gives 0x0186.
    for (int i = 0; i < length; ++i)
        sum += qint8(payload[i]);
    // The mask keeps the two's-complement low 16 bits, so a negative sum still wraps modulo 65536.
    return quint16(sum & 0xFFFF);
}

QByteArray deviceFrame(quint16 command, const QByteArray &payload, const Faults &faults)
{
    if (faults.wrongCommand)
        command ^= 0x0100; // still looks like a command code, just not the expected one
    QByteArray frame(FrameSize, '\0');
    frame[0] = char(faults.wrongHead ? 0xF9 : DeviceHead0);
    frame[1] = char(Marker1);
    putU16LE(frame, 2, command);
    frame[4] = char(PayloadSize);
    memcpy(frame.data() + 5, payload.constData(), size_t(qMin(int(payload.size()), PayloadSize)));
    // Summed over the frame's own payload area after the copy, so the zero fill of a short payload
    // counts and an over-long payload's cut-off bytes do not.
    quint16 sum = unsignedChecksum(command, PayloadSize, frame.constData() + 5);
    if (faults.badChecksum)
        sum = quint16(sum + 0x5A);
    putU16LE(frame, 16, sum);
    // Head and tail are outside the sum, so wrongHead and wrongTail leave the checksum right.
    frame[18] = char(faults.wrongTail ? 0xF8 : DeviceTail0);
    frame[19] = char(Marker1);
    return frame;
}

QByteArray hostFrame(quint16 command, const QByteArray &payload)
{
    QByteArray frame(FrameSize, '\0');
    frame[0] = char(HostHead0);
    frame[1] = char(Marker1);
    putU16LE(frame, 2, command);
    frame[4] = char(PayloadSize);
    memcpy(frame.data() + 5, payload.constData(), size_t(qMin(int(payload.size()), PayloadSize)));
    putU16LE(frame, 16, unsignedChecksum(command, PayloadSize, frame.constData() + 5));
    frame[18] = char(HostTail0);
    frame[19] = char(Marker1);
    return frame;
}

QByteArray hostVariableFrame(quint16 command, const QByteArray &data)
{
    // One length byte limits the data to 255 bytes; the rest is dropped.
    const int length = qMin(int(data.size()), 255);
    QByteArray frame(length + FrameOverhead, '\0');
    frame[0] = char(HostHead0);
    frame[1] = char(Marker1);
    putU16LE(frame, 2, command);
    frame[4] = char(length);
    memcpy(frame.data() + 5, data.constData(), size_t(length));
    // The checksum follows the data directly: a 3-byte name gives a 12-byte frame with the
    // checksum at bytes 8-9 and the tail at 10-11.
    putU16LE(frame, 5 + length, signedChecksum(command, length, data.constData()));
    frame[7 + length] = char(HostTail0);
    frame[8 + length] = char(Marker1);
    return frame;
}

QByteArray pressurePayload(float kPa, quint8 phase)
{
    QByteArray payload(PayloadSize, '\0');
    // Byte 1 and bytes 6-10 stay zero.
    payload[0] = char(phase);
    writeFloatLE(payload, 2, kPa);
    return payload;
}

float readFloatLE(const QByteArray &bytes, int offset)
{
    // Out of range gives 0.0f rather than reading past the end.
    if (offset < 0 || offset + 4 > bytes.size())
        return 0.0f;
    quint32 bits = 0;
    // Builds the 32-bit pattern from the highest byte down: 00 00 48 42 becomes 0x42480000, read
    // back as 50.0f.
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | quint8(bytes[offset + i]);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void writeFloatLE(QByteArray &bytes, int offset, float value)
{
    quint32 bits;
    memcpy(&bits, &value, sizeof bits);
    // Writes the lowest byte first, the inverse of readFloatLE; bytes offset to offset + 3 must
    // already lie inside the array.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((bits >> (8 * i)) & 0xFF);
}

quint16 readU16LE(const QByteArray &bytes, int offset)
{
    // Expects offset and offset + 1 to lie inside the array.
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

QString hex(const QByteArray &bytes)
{
    // Upper-case pairs split by spaces, such as "FA FF".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace simframe
