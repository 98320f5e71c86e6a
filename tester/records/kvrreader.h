#pragma once

#include "engine/fixturerecord.h"

#include <QByteArray>

// Reads ".kvr" documents with simdjson. The record read is the one Qt's JSON
// classes gave for the same bytes (QJsonDocument::fromJson, then QJsonValue's
// toString, toDouble and toInt): the same lax number forms and unknown
// escapes are taken, the same inputs refused, and a repeated member counts
// with its last value.
class KvrReader
{
public:
    // Bytes that `bytes` may hold after its end without a copy being made.
    static constexpr int Padding = 64;

    // True when the bytes are a JSON document whose root is an object; the
    // record is then assigned from it (samples appended). Otherwise every field
    // gets its default and no sample is appended.
    static bool read(const QByteArray &bytes, FixtureRecord &record);
};
