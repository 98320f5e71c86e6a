#pragma once

// Turns the byte stream from the host into frames and firmware loader packets.
// Bytes arrive in arbitrary pieces on a pseudo-terminal, so partial input is kept
// between feeds; anything that is not a frame or packet is skipped a byte at a time.

#include <QByteArray>
#include <QList>

struct HostMessage {
    enum Kind { Frame, FirmwarePacket };
    Kind kind = Frame;
    QByteArray raw; // the complete frame or 37-byte packet as received
    quint16 command = 0; // frames only
    QByteArray payload; // frames only: the `length` payload bytes
    bool valid = true; // frames: the checksum matched one of the two rules
};

class HostFrameParser
{
public:
    static constexpr int FirmwarePacketSize = 37;

    QList<HostMessage> feed(const QByteArray &bytes);

    // Bytes wait for the rest of a frame whose length byte may itself be noise; when
    // the rest never comes, drop the head byte and look again.
    QList<HostMessage> resync();

    bool hasPartial() const { return !buffer_.isEmpty(); }
    int discardedBytes() const { return discarded_; }
    void reset();

private:
    QList<HostMessage> parse();
    int nextValidFrame(int from) const; // position of a whole, valid host frame, or -1

    QByteArray buffer_;
    int discarded_ = 0;
};
