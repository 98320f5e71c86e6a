/*
 * Encodes and decodes the instrument's 20-byte frames. pack() and fromByteArray() move
 * ProtocolFrame structs as raw little-endian bytes, and toByteArray() builds the variable-length
 * wire form with its own signed-byte sum. checksum() and accept() judge inbound fixed frames.
 */
#include "cprotocols.h"

#include <cstring>

CProtocols::CProtocols(QObject *parent)
    : QObject(parent)
    , version(QStringLiteral("V2.0"))
{
}

ProtocolFrame CProtocols::pack(quint16 command, const char *data, int length) const
{
    ProtocolFrame frame;
    frame.head = HEAD_HOST;
    frame.command = command;
    // Fixed frames always declare the full 11-byte payload, whatever length was passed, so the
    // checksum covers every payload byte, including zero padding.
    frame.length = PAYLOAD_SIZE;
    if (data && length >= 0 && length <= PAYLOAD_SIZE)
        std::memcpy(frame.payload, data, size_t(length));
    frame.checksum = quint16(checksum(&frame));
    frame.tail = TAIL_HOST;
    return frame;
}

QByteArray CProtocols::toByteArray(ProtocolFrame &frame, const char *data, int length) const
{
    // The wire length is one byte, so it is clamped to 0..255; a null data pointer sends an empty
    // payload.
    length = data ? qBound(0, length, 255) : 0;
    frame.length = quint8(length);
    // For example, command 0x8004 with 3 bytes starts the sum at 0x04 + 0x80 + 3 = 135.
    int sum = (frame.command & 0xFF) + (frame.command >> 8) + length;
    QByteArray out;
    out.reserve(length + 9);
    out.append(char(frame.head & 0xFF)).append(char(frame.head >> 8));
    out.append(char(frame.command & 0xFF)).append(char(frame.command >> 8));
    out.append(char(length));
    for (int i = 0; i < length; ++i) {
        out.append(data[i]);
        sum += qint8(data[i]); // this form sums signed bytes; the instrument expects it so
    }
    const quint16 cs = quint16(sum);
    out.append(char(cs & 0xFF)).append(char(cs >> 8));
    // These bytes are TAIL_HOST (0xFFFC) written low byte first.
    out.append(char(0xFC)).append(char(0xFF));
    return out;
}

ProtocolFrame CProtocols::fromByteArray(const QByteArray &bytes) const
{
    ProtocolFrame frame;
    // A short input fills only its own bytes; the rest keeps its default of zero, which accept()
    // then rejects by head or tail.
    std::memcpy(&frame, bytes.constData(), size_t(qMin<int>(bytes.size(), FRAME_SIZE)));
    return frame;
}

int CProtocols::checksum(const ProtocolFrame *frame) const
{
    // Here the payload bytes count as unsigned values, and callers truncate the result to 16 bits
    // before comparing or storing it.
    int sum = (frame->command & 0xFF) + (frame->command >> 8) + frame->length;
    const int n = qMin<int>(frame->length, PAYLOAD_SIZE);
    for (int i = 0; i < n; ++i)
        sum += frame->payload[i];
    return sum;
}

QByteArray CProtocols::bytes(const ProtocolFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(&frame), FRAME_SIZE);
}

bool CProtocols::accept(const ProtocolFrame &frame, quint16 command, bool checkSum) const
{
    if (frame.head != HEAD_DEVICE || frame.tail != TAIL_DEVICE)
        return false;
    // A length above 11 only comes from a damaged frame.
    if (frame.length > PAYLOAD_SIZE)
        return false;
    // Callers can skip this test; the probe, for instance, takes its echo without one.
    if (checkSum && quint16(checksum(&frame)) != frame.checksum)
        return false;
    return frame.command == command;
}
