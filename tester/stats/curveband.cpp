/*
 * Learns a band from the per-second pressure samples of passing runs, checks a run's samples
 * against it, and reads the band settings from config.ini. learn reduces the runs to a mean and a
 * sample standard deviation per covered second. check walks a run's samples against the low and
 * high that CurveBand derives from those values with k and minWidth. note writes the English
 * result text, and shown turns stored text into the operator's language. BandSettings::fromConfig
 * reads the run count, k and minWidth from the [band] group, keeping each default where the file
 * gives no valid value.
 */
#include "curveband.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <functional>

CurveBand CurveBand::learn(const QVector<QList<float>> &runs, double k, double minWidth, QString *reason)
{
    CurveBand band;
    band.k = k;
    band.minWidth = minWidth;
    // Every failure returns the band as it stands at that point, with k and minWidth set but no
    // means, so isEmpty() is true; the reason goes to *reason only when a pointer was given.
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return band;
    };
    if (runs.size() < MinRuns)
        return fail(QStringLiteral("%1 passing runs with these parameters; a band needs at least %2.")
                        .arg(runs.size())
                        .arg(MinRuns));
    // The covered seconds: those at least half of the runs reached. Sorting the
    // lengths finds the longest such span at once.
    QVector<int> lengths;
    lengths.reserve(runs.size());
    for (const QList<float> &r : runs)
        lengths.append(r.size());
    std::sort(lengths.begin(), lengths.end(), std::greater<int>());
    // With the lengths in descending order, the entry at index (n+1)/2-1 is the shortest length
    // that at least half the runs reach: for 10 runs it is index 4, the fifth longest, and for 11
    // runs index 5, the sixth longest.
    const int seconds = lengths.at((runs.size() + 1) / 2 - 1);
    if (seconds == 0)
        return fail(QStringLiteral("The passing runs have no samples."));

    band.mean.fill(0.0, seconds);
    band.sigma.fill(0.0, seconds);
    QVector<int> counts(seconds, 0);
    // Welford's running mean and sum of squares, one pass over every sample.
    QVector<double> m2(seconds, 0.0);
    // Runs shorter than the covered span add only the seconds they have, so counts[s] can differ
    // from one second to the next.
    for (const QList<float> &r : runs) {
        const int n = qMin(seconds, r.size());
        for (int s = 0; s < n; ++s) {
            const double x = r.at(s);
            const int c = ++counts[s];
            const double delta = x - band.mean[s];
            band.mean[s] += delta / c;
            // delta is taken before the mean moves and the second factor after, which keeps m2 the
            // sum of squared deviations from the current mean; e.g. samples 10 then 12 at one
            // second give mean 10 then 11, and m2 0 then 2 * 1 = 2.
            m2[s] += delta * (x - band.mean[s]);
        }
    }
    for (int s = 0; s < seconds; ++s)
        band.sigma[s] = counts[s] > 1 ? std::sqrt(m2[s] / (counts[s] - 1)) : 0.0;
    band.runs = runs.size();
    // Fixture, bench and params are not set here; only the statistics, the run count and the
    // learning time are.
    band.learnedUtc = QDateTime::currentDateTimeUtc();
    if (reason)
        reason->clear();
    return band;
}

QString BandCheck::note() const
{
    if (!isOutside())
        return QString();
    // The wording must match the pattern in shown, which parses this text back; e.g. firstSecond 7
    // and count 3 give "outside the learned band at 7 s, 3 samples".
    return QStringLiteral("outside the learned band at %1 s, %2 %3")
        .arg(firstSecond)
        .arg(count)
        .arg(count == 1 ? QStringLiteral("sample") : QStringLiteral("samples"));
}

QString BandCheck::shown(const QString &storedNote)
{
    // QT_TRANSLATE_NOOP only marks these texts for extraction; the lookup happens in translate
    // below, under the same "BandNote" context.
    static const char *const Many
        = QT_TRANSLATE_NOOP("BandNote", "outside the learned band at %1 s, %2 samples");
    static const char *const One
        = QT_TRANSLATE_NOOP("BandNote", "outside the learned band at %1 s, 1 sample");
    static const QRegularExpression form(
        QStringLiteral("^outside the learned band at (\\d+) s, (\\d+) samples?$"));
    const QRegularExpressionMatch m = form.match(storedNote);
    if (!m.hasMatch())
        return storedNote;
    const int count = m.captured(2).toInt();
    // The singular text holds only the second, so it takes one argument; any other count fills
    // both captures, as text, into the plural form.
    return count == 1 ? QCoreApplication::translate("BandNote", One).arg(m.captured(1))
                      : QCoreApplication::translate("BandNote", Many).arg(m.captured(1), m.captured(2));
}

BandCheck BandCheck::check(const CurveBand &band, const QList<float> &samples)
{
    BandCheck c;
    const int n = qMin(band.seconds(), samples.size());
    for (int s = 0; s < n; ++s) {
        const double x = samples.at(s);
        // The comparisons are strict, so a sample exactly on low or high is inside; only seconds
        // below both the band's span and the run's length are looked at, so an empty band never
        // reports outside.
        if (x < band.low(s) || x > band.high(s)) {
            if (c.firstSecond < 0)
                c.firstSecond = s;
            ++c.count;
        }
    }
    return c;
}

BandSettings BandSettings::fromConfig(const QString &configIniPath, QStringList *problems)
{
    BandSettings b;
    const QSettings ini(configIniPath, QSettings::IniFormat);
    // Each key is looked up as "band/<key>". A missing key leaves *value untouched and adds no
    // problem. An unreadable or out-of-range value also leaves it untouched, but adds a sentence
    // naming the value kept, e.g. "[band] k=0 is not a number above 0; 4 is used".
    const auto read = [&](const char *key, double least, bool above, double *value) {
        const QString name = QStringLiteral("band/") + QLatin1String(key);
        if (!ini.contains(name))
            return;
        bool ok = false;
        const double v = ini.value(name).toString().trimmed().toDouble(&ok);
        // above selects a strict bound: k must be above 0, while runs and minWidth may equal their
        // least value.
        if (ok && qIsFinite(v) && (above ? v > least : v >= least)) {
            *value = v;
        } else if (problems) {
            *problems << QStringLiteral("[band] %1=%2 is not a number %3 %4; %5 is used")
                             .arg(QLatin1String(key), ini.value(name).toString(),
                                 above ? QStringLiteral("above") : QStringLiteral("of at least"))
                             .arg(least)
                             .arg(*value);
        }
    };
    // runs passes through a double so the same reader serves it; the int() cast truncates, so
    // runs=12.7 gives 12.
    double runs = b.runs;
    read("runs", CurveBand::MinRuns, false, &runs);
    b.runs = int(runs);
    read("k", 0.0, true, &b.k);
    read("minWidth", 0.0, false, &b.minWidth);
    return b;
}
