#pragma once

#include "engine/fixturerecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QFile;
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
// The readers return whether a record was read: false for a file that cannot
// be opened or read whole, a document that is not a JSON object, or a binary
// file shorter than its header. What could be read is assigned either way.
// error, when given, receives the reason a file was not read.
bool readJsonRecord(FixtureRecord &record, const QString &fileName, QString *error = nullptr);
bool readBinaryRecord(FixtureRecord &record, const QString &fileName, QString *error = nullptr);

// A seam for tests: called with the open file after its size was taken and
// before its bytes are read, where another program may cut the file short.
void setReadHookForTest(void (*hook)(QFile &file));

// The same readers on bytes already in memory or on an open device.
bool parseJsonRecord(FixtureRecord &record, const QByteArray &bytes);
bool parseBinaryRecord(FixtureRecord &record, QIODevice &device);

// The text without UTF-16 surrogates that have no partner. A JSON record can
// carry them ("\ud800"), but no file or XML document can hold them.
QString withoutUnpairedSurrogates(const QString &text);

QJsonObject toJson(const FixtureRecord &record);

// A run's start as a record keeps it: ISO 8601 in UTC ("2026-12-14T23:59:47Z").
// Read back, a text that is no such time gives an invalid time.
QString startTimeText(const QDateTime &time);
QDateTime startTimeFromText(const QString &text);

} // namespace RecordFiles
