#include "cfwxprotocol.h"

#include <climits>
#include <cstdio>
#include <fstream>

CFwxProtocol::CFwxProtocol()
    : file(std::make_unique<FirmwareFile>())
{
}

CFwxProtocol::~CFwxProtocol() = default;

bool CFwxProtocol::load(const char *path)
{
    file = std::make_unique<FirmwareFile>();
    file->path = path ? path : "";
    std::ifstream in(file->path, std::ios::binary);
    if (!in.is_open()) {
        std::fputs("can't open binary input file\n", stdout);
        std::fflush(stdout);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A size that does not fit the int record is refused like an empty file.
    if (end <= 0 || end > INT_MAX)
        return false;
    const int size = int(end);
    auto data = std::make_unique<char[]>(size_t(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(data.get(), size))
        return false;
    file->size = size;
    file->data = std::move(data);
    return isValid();
}

bool CFwxProtocol::isValid() const
{
    return file->data && file->size > 1;
}

int CFwxProtocol::chunkCount() const
{
    return payloadSize() > 0 ? (payloadSize() + ChunkSize - 1) / ChunkSize : 0;
}

quint8 CFwxProtocol::rawByte(int position) const
{
    if (!file->data || position < 0 || position >= file->size)
        return 0;
    return quint8(file->data[size_t(position)]);
}

quint8 CFwxProtocol::keyByte() const
{
    const quint8 p = rawByte(80) ^ rawByte(81) ^ rawByte(84);
    const quint8 q = rawByte(80) ^ rawByte(82) ^ rawByte(85);
    return quint8(((p & 0x0F) << 4) | (q >> 4));
}

quint8 CFwxProtocol::headerByte(int offset) const
{
    if (offset < 0 || offset >= HeaderSize || offset >= size())
        return 0;
    return rawByte(offset) ^ keyByte();
}

std::string CFwxProtocol::modelText() const
{
    std::string text = "QZ";
    for (int offset = 108; offset < 114; ++offset)
        if (const quint8 c = headerByte(offset))
            text += char(c);
    return text;
}

void CFwxProtocol::decodePayload(char *out, int offset, int length) const
{
    if (!out || offset < 0 || length <= 0 || payloadSize() <= 0)
        return;
    const quint8 key = keyByte();
    const int end = qMin(offset + length, payloadSize());
    for (int i = offset; i < end; ++i)
        out[i - offset] = char(rawByte(HeaderSize + i) ^ key);
}
