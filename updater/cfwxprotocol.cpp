/*
 * Reads a whole firmware file into memory and decodes it on demand. On Unix, load() classifies the
 * path with stat(), refuses anything but a regular file, opens it non-blocking, checks it again
 * with fstat() and then reads it up to the size limit; elsewhere an ifstream reads the file
 * without a type check. Each load replaces the previous FirmwareFile, so after a failure type and
 * sizeOnDisk are still there for the caller to explain the refusal. Every accessor goes through
 * rawByte(), which returns 0 outside the data, and XORs with a key that keyByte() computes anew on
 * each call.
 */
#include "cfwxprotocol.h"

#include <climits>
#include <cstdio>
#include <fstream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// Printed only when the path cannot be opened or is not a regular file; a refused size or a short
// read returns false without any output.
void cannotOpen()
{
    std::fputs("can't open binary input file\n", stdout);
    std::fflush(stdout);
}

#ifdef Q_OS_UNIX
FirmwareFileType typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FirmwareFileType::Regular;
    if (S_ISDIR(mode))
        return FirmwareFileType::Folder;
    if (S_ISFIFO(mode))
        return FirmwareFileType::Pipe;
    // Character and block devices both count as Device.
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FirmwareFileType::Device;
    return FirmwareFileType::Other;
}
#endif

} // namespace

CFwxProtocol::CFwxProtocol()
    : file(std::make_unique<FirmwareFile>())
{
}

CFwxProtocol::~CFwxProtocol() = default;

bool CFwxProtocol::load(const char *path)
{
    // INT_MAX is the limit because the size is kept in an int.
    return load(path, INT_MAX);
}

bool CFwxProtocol::load(const char *path, qint64 maxSize)
{
    // A fresh record, so a failed load leaves neither data nor a size from an earlier image, and
    // isValid() is false.
    file = std::make_unique<FirmwareFile>();
    // A null path becomes an empty string, which stat() and open() fail on.
    file->path = path ? path : "";
#ifdef Q_OS_UNIX
    // Looked at before opening: opening a named pipe waits for a writer, opening a
    // serial device may reset what hangs on it.
    struct stat info = {};
    if (::stat(file->path.c_str(), &info) != 0) {
        cannotOpen();
        return false;
    }
    file->type = typeOf(info.st_mode);
    if (file->type != FirmwareFileType::Regular) {
        cannotOpen();
        return false;
    }
    file->sizeOnDisk = info.st_size;
    // Non-blocking and checked again, in case the path was swapped meanwhile.
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        cannotOpen();
        return false;
    }
    // If fstat() fails, the type becomes None.
    file->type = ::fstat(fd, &info) == 0 ? typeOf(info.st_mode) : FirmwareFileType::None;
    if (file->type != FirmwareFileType::Regular) {
        ::close(fd);
        cannotOpen();
        return false;
    }
    // Set before the size check so that a refused file still reports its real size: a 5000-byte
    // file with a maxSize of 4000 returns false with data null and sizeOnDisk 5000.
    file->sizeOnDisk = info.st_size;
    // A size that does not fit the int record is refused like an empty file.
    if (info.st_size <= 0 || info.st_size > qMin<qint64>(maxSize, INT_MAX)) {
        ::close(fd);
        return false;
    }
    const int size = int(info.st_size);
    auto data = std::make_unique<char[]>(size_t(size));
    int got = 0;
    // EINTR is retried; end of file or any other error stops the loop, and the count check below
    // then fails the load.
    while (got < size) {
        const ssize_t n = ::read(fd, data.get() + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += int(n);
    }
    ::close(fd);
    if (got != size)
        return false;
#else
    std::ifstream in(file->path, std::ios::binary);
    if (!in.is_open()) {
        cannotOpen();
        return false;
    }
    file->type = FirmwareFileType::Regular;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    file->sizeOnDisk = end;
    // A size that does not fit the int record is refused like an empty file.
    if (end <= 0 || end > qMin<qint64>(maxSize, INT_MAX))
        return false;
    const int size = int(end);
    auto data = std::make_unique<char[]>(size_t(size));
    in.seekg(0, std::ios::beg);
    if (!in.read(data.get(), size))
        return false;
#endif
    file->size = size;
    file->data = std::move(data);
    // A one-byte file is read, but it still returns false because isValid() needs more than one
    // byte.
    return isValid();
}

bool CFwxProtocol::isValid() const
{
    return file->data && file->size > 1;
}

int CFwxProtocol::chunkCount() const
{
    // Ceiling division, so 33 payload bytes give (33 + 31) / 32 = 2 chunks; a file no longer than
    // the header gives 0.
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
    // The key's high nibble is the low nibble of bytes 80^81^84 and its low nibble is the high
    // nibble of 80^82^85; for example 0x3C and 0xA5 give 0xCA. These bytes are read raw, and bytes
    // past the end of the file count as 0.
    const quint8 p = rawByte(80) ^ rawByte(81) ^ rawByte(84);
    const quint8 q = rawByte(80) ^ rawByte(82) ^ rawByte(85);
    return quint8(((p & 0x0F) << 4) | (q >> 4));
}

quint8 CFwxProtocol::headerByte(int offset) const
{
    // Past the header or the file this returns 0, not the key, so a short file gives zeros rather
    // than the key.
    if (offset < 0 || offset >= HeaderSize || offset >= size())
        return 0;
    return rawByte(offset) ^ keyByte();
}

std::string CFwxProtocol::modelText() const
{
    std::string text = "QZ";
    // Decoded zero bytes are dropped: a field that decodes to "\0X\0\0Y\0" gives "QZXY".
    for (int offset = 108; offset < 114; ++offset)
        if (const quint8 c = headerByte(offset))
            text += char(c);
    return text;
}

void CFwxProtocol::decodePayload(char *out, int offset, int length) const
{
    // A negative offset, a zero length, a null buffer or a missing payload writes nothing.
    if (!out || offset < 0 || length <= 0 || payloadSize() <= 0)
        return;
    const quint8 key = keyByte();
    // If offset lies past the payload, end is below offset and the loop never runs.
    const int end = qMin(offset + length, payloadSize());
    for (int i = offset; i < end; ++i)
        out[i - offset] = char(rawByte(HeaderSize + i) ^ key);
}
