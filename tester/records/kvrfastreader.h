#pragma once

#include "engine/fixturerecord.h"

#include <QByteArray>

// A single-pass reader for ".kvr" documents of the shape this program writes,
// several times faster than building a QJsonDocument for a long run. It takes
// only a strict subset of JSON and gives up on anything else (other members,
// repeated keys, nested values, numbers out of the usual range), so the caller
// can hand the bytes to QJsonDocument instead; on what it does take, the record
// equals the one read through QJsonDocument.
class KvrFastReader
{
public:
    // True when the bytes were read and `record` assigned; false leaves `record` untouched.
    static bool read(const QByteArray &bytes, FixtureRecord &record);
};
