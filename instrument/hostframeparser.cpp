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
            if (left < total)
                break;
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
    buffer_.remove(0, pos);
    return out;
}
