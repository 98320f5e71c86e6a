#pragma once

#include <QJsonObject>
#include <QString>

struct FixtureStats;

// The statistics as one JSON object, as `tester --stats --json` prints them:
// figures that cannot be computed are null, rates and limits in Pa/s, yields
// as fractions from 0 to 1. source is "server" or "local".
namespace StatsJson
{
QJsonObject toJson(const FixtureStats &stats, const QString &source);
// A short table for people: the same figures.
QString toText(const FixtureStats &stats, const QString &source);
} // namespace StatsJson
