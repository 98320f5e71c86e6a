/*
 * Parses each input as a project file through an in-memory device, then reads eight known keys as
 * numbers. Only crashes and sanitizer reports count as failures, since no result is checked.
 */
#include "fuzzsupport.h"
#include "records/cprojectreader.h"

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
    CProjectReader reader(&device);
    reader.parse();
    for (const char *key : { "fixtureName", "Image", "airPressure", "pressureHoldTime", "pressureReference",
             "airVacuum", "vacuumHoldTime", "vacuumReference" })
        reader.value(QLatin1String(key)).toDouble();
    return 0;
}
