#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtEndian>

#include <cstddef>

// One instrument frame as it travels on the wire: 20 bytes, little-endian.
#pragma pack(push, 1)
struct ProtocolFrame {
    quint16 head = 0;
    quint16 command = 0;
    quint8 length = 0;
    quint8 payload[11] = {};
    quint16 checksum = 0;
    quint16 tail = 0;
};
#pragma pack(pop)
static_assert(sizeof(ProtocolFrame) == 20, "a frame is exactly 20 bytes on the wire");
static_assert(offsetof(ProtocolFrame, checksum) == 16, "checksum sits at offset 16");
static_assert(
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "frames are copied as they stand; a big-endian host needs swapping");

enum : quint16 {
    HEAD_HOST = 0xFFFE,
    TAIL_HOST = 0xFFFC,
    HEAD_DEVICE = 0xFFFA,
    TAIL_DEVICE = 0xFFFB,
};
enum : int { FRAME_SIZE = 20, PAYLOAD_SIZE = 11 };

enum : quint16 {
    CMD_START = 0x8001,
    CMD_HOLD = 0x8002,
    CMD_PRESSURE = 0x8003,
    CMD_LINK = 0x8004,
    CMD_END = 0x8005,
    CMD_PARAM = 0x8006,
};

// Stateless codec for instrument frames. Built on the stack where needed.
class CProtocols : public QObject
{
    Q_OBJECT
public:
    explicit CProtocols(QObject *parent = nullptr);

    // Outgoing fixed frame; the payload stays zero unless data is non-null and length is 0..11.
    ProtocolFrame pack(quint16 command, const char *data = nullptr, int length = 0) const;
    // Variable-length wire form (length + 9 bytes) with the signed-byte checksum; sets frame.length.
    QByteArray toByteArray(ProtocolFrame &frame, const char *data, int length) const;
    ProtocolFrame fromByteArray(const QByteArray &bytes) const;
    int checksum(const ProtocolFrame *frame) const;

    // Helpers shared by every sender and receiver of fixed frames.
    static QByteArray bytes(const ProtocolFrame &frame);
    // Inbound acceptance: head, tail, checksum (optional), then command.
    bool accept(const ProtocolFrame &frame, quint16 command, bool checkSum = true) const;

    QString version;
};
