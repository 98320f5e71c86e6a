#pragma once

#include "engine/testparameters.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

// A band learned from the curves of passing runs: at each second the mean of
// the samples and mean +- k sigma (sigma the sample standard deviation),
// widened to at least minWidth either side where the runs hardly differ.
// Samples are kPa, one per second; sample i is second i of the run.
//
// A band covers the seconds, from 0, in which at least half of the learning
// runs have a sample; later seconds are not checked. It belongs to a fixture
// on one bench and to the parameter values it was learned under: a run with
// other values is not checked against it.
struct CurveBand {
    static constexpr int MinRuns = 10;
    static constexpr int DefaultRuns = 30;
    static constexpr double DefaultK = 4.0;
    static constexpr double DefaultMinWidth = 0.5; // kPa, either side of the mean

    QString fixture;
    QString bench;
    TestParameters params;
    QDateTime learnedUtc;
    int runs = 0; // how many runs it was learned from
    double k = DefaultK;
    double minWidth = DefaultMinWidth;
    QVector<double> mean; // one per covered second
    QVector<double> sigma;

    bool isEmpty() const { return mean.isEmpty(); }
    int seconds() const { return mean.size(); }
    double low(int second) const { return mean.at(second) - halfWidth(second); }
    double high(int second) const { return mean.at(second) + halfWidth(second); }
    double halfWidth(int second) const { return qMax(k * sigma.at(second), minWidth); }

    // Learns from the runs' samples; fewer than MinRuns runs (or none with a
    // sample) give an empty band and the reason.
    static CurveBand learn(const QVector<QList<float>> &runs, double k = DefaultK,
        double minWidth = DefaultMinWidth, QString *reason = nullptr);
};

// How bands are learned, from config.ini, group [band]:
//   runs=30       how many of the latest passing runs (at least 10)
//   k=4           half-width in standard deviations (above 0)
//   minWidth=0.5  least half-width, kPa (0 or more)
// A value that is missing or out of range keeps its default; problems says why.
struct BandSettings {
    int runs = CurveBand::DefaultRuns;
    double k = CurveBand::DefaultK;
    double minWidth = CurveBand::DefaultMinWidth;

    static BandSettings fromConfig(const QString &configIniPath, QStringList *problems = nullptr);
};

// Where a run's samples leave a band: the first second outside and how many
// samples are outside in all. None outside: firstSecond -1, count 0.
struct BandCheck {
    int firstSecond = -1;
    int count = 0;

    bool isOutside() const { return count > 0; }
    // "outside the learned band at 7 s, 3 samples"; empty when inside. Kept
    // in English in the results, like the verdicts.
    QString note() const;
    // A stored note as the operator reads it (context "BandNote"); any other
    // text comes back unchanged.
    static QString shown(const QString &storedNote);

    static BandCheck check(const CurveBand &band, const QList<float> &samples);
};

Q_DECLARE_METATYPE(CurveBand)
