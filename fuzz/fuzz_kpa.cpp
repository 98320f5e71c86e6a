/*
 * Feeds each input to the binary record parser as a read-only in-memory device. It aborts when the
 * record breaks the range shape or holds more 8-byte samples than follow a 128-byte header; for
 * example, 144 bytes allow 2.
 */
#include "fuzzsupport.h"
#include "records/recordfiles.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    FixtureRecord record;
    RecordFiles::parseBinaryRecord(record, device);
    checkRecordShape(record);
    // Only samples wholly present in the input may appear.
    const qint64 room = size > 128 ? qint64(size - 128) / 8 : 0;
    if (record.data.size() > room)
        std::abort();
    return 0;
}
