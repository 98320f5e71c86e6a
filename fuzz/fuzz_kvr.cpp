#include "fuzzsupport.h"
#include "qtjsonreference.h"
#include "records/recordfiles.h"

#include <QByteArray>

#include <cstring>
#include <sanitizer/lsan_interface.h>

// Leaks are looked for, in the reader under test.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1";
}

namespace
{

template <typename T> bool sameBits(const T &a, const T &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameRecord(const FixtureRecord &a, const FixtureRecord &b)
{
    const UnitSetting &u = a.unitSetting, &v = b.unitSetting;
    const TestParameters &p = a.params, &q = b.params;
    if (a.fixtureName != b.fixtureName || a.judgeResult != b.judgeResult || u.unit != v.unit
        || u.xRange != v.xRange || u.yRange != v.yRange || u.xTickCount != v.xTickCount
        || u.yTickCount != v.yTickCount || !sameBits(u.rate, v.rate)
        || !sameBits(p.pressureTarget, q.pressureTarget) || !sameBits(p.pressureMin, q.pressureMin)
        || p.pressureHoldTime != q.pressureHoldTime || !sameBits(p.vacuumTarget, q.vacuumTarget)
        || !sameBits(p.vacuumMin, q.vacuumMin) || p.vacuumHoldTime != q.vacuumHoldTime
        || !sameBits(a.pressureLeakRate, b.pressureLeakRate) || !sameBits(a.vacuumLeakRate, b.vacuumLeakRate)
        || a.serialNumber != b.serialNumber || a.startTime != b.startTime || a.data.size() != b.data.size())
        return false;
    for (int i = 0; i < a.data.size(); ++i)
        if (!sameBits(a.data.at(i), b.data.at(i)))
            return false;
    return true;
}

} // namespace

// KVR_FUZZ_READER_ONLY=1 leaves the comparison with Qt out. Qt's leaks, though
// not counted, unbalance the allocations of an input, and libFuzzer then stops
// looking for leaks input by input; without Qt it keeps looking.
static bool compareWithQt = true;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtMessages();
    compareWithQt = qEnvironmentVariableIntValue("KVR_FUZZ_READER_ONLY") == 0;
    return 0;
}

// Differential: the reader must give exactly what Qt's JSON classes give for
// the same bytes, and call the same documents readable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    FixtureRecord record;
    const bool readable = RecordFiles::parseJsonRecord(record, bytes);
    checkRecordShape(record);
    if (!compareWithQt)
        return 0;

    FixtureRecord reference;
    bool referenceReadable;
    {
        // Qt's parser, the reference, leaks a few bytes when an object repeats a
        // key whose earlier value was a container. What it allocates is left out
        // of the leak check; what the reader allocates above is not.
        __lsan::ScopedDisabler qtLeaksAreNotOurs;
        reference = qtJsonRecord(bytes);
        referenceReadable = QJsonDocument::fromJson(bytes).isObject();
    }
    if (!sameRecord(record, reference) || readable != referenceReadable)
        std::abort();
    return 0;
}
