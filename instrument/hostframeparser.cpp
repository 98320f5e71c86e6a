/*
 * Splits a buffered host byte stream into messages. A frame begins with the host head and marker
 * and carries a length byte; a firmware packet begins with 0xA9 and a type byte 0xA8-0xAC and is
 * always 37 bytes. parse() takes complete messages from the front, counts every skipped byte in
 * discarded_, and keeps an incomplete tail for the next feed() or resync().
 */
#include "hostframeparser.h"

#include "simframe.h"

namespace
{

bool isFirmwareType(quint8 type)
{
    return type >= 0xA8 && type <= 0xAC;
}

} // namespace

QList<HostMessage> HostFrameParser::feed(const QByteArray &bytes)
{
    buffer_.append(bytes);
    return parse();
}

QList<HostMessage> HostFrameParser::resync()
{
    if (buffer_.isEmpty())
        return {};
    buffer_.remove(0, 1);
    ++discarded_;
    return parse();
}

void HostFrameParser::reset()
{
    buffer_.clear();
}

int HostFrameParser::nextValidFrame(int from) const
{
    using namespace simframe;
    // Tries each head byte from `from` and returns the first one whose marker, tail and either
    // checksum rule match; a head with fewer than five bytes from it onward ends the search.
    for (int at = buffer_.indexOf(char(HostHead0), from); at >= 0 && at + 5 <= buffer_.size();
         at = buffer_.indexOf(char(HostHead0), at + 1)) {
        const int length = quint8(buffer_[at + 4]);
        const int total = length + FrameOverhead;
        if (quint8(buffer_[at + 1]) != Marker1 || at + total > buffer_.size())
            continue;
        const QByteArray frame = buffer_.mid(at, total);
        if (quint8(frame[total - 2]) != HostTail0 || quint8(frame[total - 1]) != Marker1)
            continue;
        const quint16 command = readU16LE(frame, 2);
        const quint16 sum = readU16LE(frame, 5 + length);
        if (sum == unsignedChecksum(command, length, frame.constData() + 5)
            || sum == signedChecksum(command, length, frame.constData() + 5))
            return at;
    }
    return -1;
}

QList<HostMessage> HostFrameParser::parse()
{
    using namespace simframe;
    QList<HostMessage> out;
    int pos = 0;
    const auto byteAt = [this, &pos](int i) { return quint8(buffer_[pos + i]); };
    while (pos < buffer_.size()) {
        const int left = buffer_.size() - pos;
        const quint8 first = byteAt(0);
        if (first == HostHead0) {
            if (left < 2)
                break;
            if (byteAt(1) != Marker1) {
                ++pos;
                ++discarded_;
                continue;
            }
            if (left < 5)
                break;
            const int length = byteAt(4);
            const int total = length + FrameOverhead;
            if (left < total) {
                // The length byte may be noise: a whole valid frame further on wins.
                const int later = nextValidFrame(pos + 1);
                if (later < 0)
                    break;
                discarded_ += later - pos;
                pos = later;
                continue;
            }
            // A wrong tail means this head was noise: step one byte and look again.
            if (byteAt(total - 2) != HostTail0 || byteAt(total - 1) != Marker1) {
                ++pos;
                ++discarded_;
                continue;
            }
            HostMessage m;
            m.kind = HostMessage::Frame;
            m.raw = buffer_.mid(pos, total);
            m.command = readU16LE(m.raw, 2);
            m.payload = m.raw.mid(5, length);
            const quint16 sum = readU16LE(m.raw, 5 + length);
            // A frame failing both rules is still returned, marked invalid, so the caller can
            // report it; framing alone decides what is consumed.
            m.valid = sum == unsignedChecksum(m.command, length, m.payload.constData())
                || sum == signedChecksum(m.command, length, m.payload.constData());
            out.append(m);
            pos += total;
        } else if (first == 0xA9) {
            if (left < 2)
                break;
            if (!isFirmwareType(byteAt(1))) {
                ++pos;
                ++discarded_;
                continue;
            }
            if (left < FirmwarePacketSize)
                break;
            HostMessage m;
            m.kind = HostMessage::FirmwarePacket;
            m.raw = buffer_.mid(pos, FirmwarePacketSize);
            out.append(m);
            pos += FirmwarePacketSize;
        } else {
            ++pos;
            ++discarded_;
        }
    }
    // Only consumed bytes leave the buffer; a complete frame followed by three bytes of the next
    // leaves those three for later.
    buffer_.remove(0, pos);
    return out;
}
