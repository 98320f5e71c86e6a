#pragma once

#include <QtGlobal>

#include <memory>
#include <string>

// What load() found at the path. Only a regular file is opened: a named pipe would
// wait for a writer, and a device is no image.
enum class FirmwareFileType { None, Regular, Folder, Pipe, Device, Other };

// A firmware image as read from disk: the whole file, still scrambled.
struct FirmwareFile {
    std::string path; // as passed to load()
    int size = 0;
    std::unique_ptr<char[]> data; // null until a file was read
    FirmwareFileType type = FirmwareFileType::None; // None: nothing there, or no access
    qint64 sizeOnDisk = 0; // also for a file too large to read
};

// Reads a ".fwx" firmware image: a 128-byte header and the payload, both XOR-scrambled
// with one key byte derived from header bytes 80-85. Nothing is decoded in place: every
// accessor decodes on the fly, so the key is never kept anywhere.
class CFwxProtocol
{
public:
    static constexpr int HeaderSize = 128;
    static constexpr int ChunkSize = 32;

    CFwxProtocol();
    virtual ~CFwxProtocol();
    CFwxProtocol(const CFwxProtocol &) = delete;
    CFwxProtocol &operator=(const CFwxProtocol &) = delete;

    bool load(const char *path); // returns isValid()
    // As load(), but a file larger than maxSize bytes is not read at all.
    bool load(const char *path, qint64 maxSize);
    FirmwareFileType fileType() const { return file->type; }
    qint64 sizeOnDisk() const { return file->sizeOnDisk; }
    bool isValid() const; // data present and more than one byte
    bool hasHeader() const { return isValid() && size() >= HeaderSize; }
    int size() const { return file->size; }
    int payloadSize() const { return size() - HeaderSize; }
    int chunkCount() const; // 32-byte chunks, the last one possibly short; 0 without a payload

    quint8 keyByte() const;
    quint8 headerByte(int offset) const; // 0 for an offset the file does not hold
    std::string modelText() const; // "QZ" and decoded bytes 108-113, zero bytes left out
    // out[i] = decoded payload byte (offset + i); bytes past the payload are not written.
    void decodePayload(char *out, int offset, int length) const;

private:
    quint8 rawByte(int position) const;

    std::unique_ptr<FirmwareFile> file;
};
