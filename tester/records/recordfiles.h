#pragma once

#include "engine/fixturerecord.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class QJsonObject;

// The test record files: ".kvr" JSON records (written and read) and ".kpa"
// binary result files (read only). The readers assign fields of a record whose
// verdict and samples the caller has already cleared.
namespace RecordFiles
{

// Writes the record as an indented JSON document; false when the file was not
// written, in which case an existing file keeps its old content.
// error, when given, receives the reason a write failed.
bool writeJsonRecord(const FixtureRecord &record, const QString &fileName, QString *error = nullptr);
void readJsonRecord(FixtureRecord &record, const QString &fileName);
void readBinaryRecord(FixtureRecord &record, const QString &fileName);

// The same readers on bytes already in memory or on an open device.
void parseJsonRecord(FixtureRecord &record, const QByteArray &bytes);
void parseBinaryRecord(FixtureRecord &record, QIODevice &device);

QJsonObject toJson(const FixtureRecord &record);
void fromJson(FixtureRecord &record, const QJsonObject &root);

} // namespace RecordFiles
