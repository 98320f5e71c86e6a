// Firmware images come from whoever built them: the reader and the packets made from it
// must hold up against any file. Each input is written to a scratch file (the reader
// takes a path) and everything the upload reads is checked against the raw bytes.

#include "cfwxprotocol.h"
#include "updatepacket.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

int scratch = -1;
std::string scratchPath;

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_fwx: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char name[] = "/tmp/fuzz_fwx.XXXXXX";
    scratch = mkstemp(name);
    if (scratch < 0) {
        std::perror("fuzz_fwx: mkstemp");
        std::abort();
    }
    scratchPath = name;
    std::atexit([] { unlink(scratchPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    if (ftruncate(scratch, 0) != 0
        || (size > 0 && pwrite(scratch, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    CFwxProtocol image;
    const bool loaded = image.load(scratchPath.c_str());
    check(loaded == (size > 1), "load result");
    check(image.isValid() == loaded, "isValid");
    // A one-byte file is read but is no image.
    check(image.size() == int(size), "size");
    check(image.hasHeader() == (size >= 128), "hasHeader");

    // The key byte from the raw bytes, a byte the file does not hold counting as 0.
    const auto raw = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    const uint8_t p = raw(80) ^ raw(81) ^ raw(84);
    const uint8_t q = raw(80) ^ raw(82) ^ raw(85);
    const uint8_t key = uint8_t(((p & 0x0F) << 4) | (q >> 4));
    check(image.keyByte() == key, "keyByte");
    for (int offset : { -1, 0, 80, 96, 108, 113, 127, 128, 4096 }) {
        const uint8_t expected
            = offset >= 0 && offset < 128 && size_t(offset) < size ? uint8_t(data[offset] ^ key) : 0;
        check(image.headerByte(offset) == expected, "headerByte");
    }

    const std::string model = image.modelText();
    check(model.size() >= 2 && model.size() <= 8 && model.compare(0, 2, "QZ") == 0, "modelText shape");
    check(model.find('\0') == std::string::npos, "modelText holds a zero byte");

    // A read at an offset and length taken from the input: only the payload bytes in
    // range are written, each decoded, the rest of the buffer is left alone.
    const int offset = size > 3 ? int(int8_t(data[2])) * 7 : 0;
    const int length = size > 3 ? int(data[3]) - 16 : 0;
    std::vector<char> out(length > 0 ? size_t(length) : 0, char(0xA5));
    image.decodePayload(out.empty() ? nullptr : out.data(), offset, length);
    image.decodePayload(nullptr, 0, 32);
    const int payload = image.payloadSize();
    for (int i = 0; i < int(out.size()); ++i) {
        const bool inPayload = offset >= 0 && offset + i < payload;
        const char expected = inPayload ? char(data[128 + offset + i] ^ key) : char(0xA5);
        check(out[size_t(i)] == expected, "decodePayload");
    }

    if (!image.hasHeader())
        return 0;
    const int chunks = image.chunkCount();
    check(chunks == (payload + 31) / 32, "chunkCount");
    const QList<QByteArray> packets = UpdatePacket::sequence(image);
    check(packets.size() == UpdatePacket::WakeUpCount + 1 + chunks + 2, "packet count");
    for (const QByteArray &packet : packets) {
        check(packet.size() == UpdatePacket::Size, "packet size");
        check(uint8_t(packet[0]) == UpdatePacket::Sync, "sync byte");
        check(uint8_t(packet[36]) == UpdatePacket::checksum(packet), "checksum");
    }
    const QByteArray info = packets.at(UpdatePacket::WakeUpCount);
    check(std::memcmp(info.constData() + 5, "Quillarex", 9) == 0, "maker");
    check(QByteArray(info.constData() + 14, 8) == QByteArray(model.c_str()).leftJustified(8, '\0'), "model");
    for (int chunk = 1; chunk <= chunks; ++chunk) {
        const QByteArray &packet = packets.at(UpdatePacket::WakeUpCount + chunk);
        check(uint8_t(packet[2]) == ((chunk >> 8) & 0xFF) && uint8_t(packet[3]) == (chunk & 0xFF),
            "chunk number");
        for (int i = 0; i < 32; ++i) {
            const int at = (chunk - 1) * 32 + i;
            const char expected = at < payload ? char(data[128 + at] ^ key) : char(0xFF);
            check(packet[4 + i] == expected, "chunk body");
        }
    }
    return 0;
}
