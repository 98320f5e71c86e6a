/*
 * Turns FixtureStats into a JSON object and into a plain-text report. Both read the same figures:
 * the range, the excluded counts, each phase's chart and capability values, and the yields.
 * Non-finite numbers become null in JSON and "-" in text, while invalid dates become null in JSON
 * and "start" or "today" in text. Vacuum is left out when it has no charted points. The JSON also
 * names the run behind each rule violation and gives rows by day, while the text lists only the
 * shift rows.
 */
#include "statsjson.h"

#include "fixturestats.h"

#include <QJsonArray>
#include <QTextStream>

namespace
{
QJsonValue number(double v)
{
    // JSON has no NaN or infinity, so such values are written as null; e.g. a first-pass yield
    // with no parts becomes null.
    return qIsFinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

QJsonValue day(const QDate &d)
{
    // An invalid date marks an open end of the range and is written as null.
    return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QJsonValue phase(const FixtureStats &s, const PhaseStats &p)
{
    const ControlChart::Figures &f = p.chart;
    const ControlChart::Capability &c = p.capability;
    QJsonArray violations;
    // index counts charted points, so p.runs maps it back to a run in s.runs, whose id becomes
    // resultId.
    for (const ControlChart::Violation &v : p.violations)
        violations.append(
            QJsonObject { { QStringLiteral("rule"), v.rule }, { QStringLiteral("index"), v.index },
                { QStringLiteral("resultId"), s.runs.at(p.runs.at(v.index)).id } });
    return QJsonObject {
        { QStringLiteral("n"), f.n },
        { QStringLiteral("mean"), number(f.mean) },
        { QStringLiteral("mrBar"), number(f.mrBar) },
        { QStringLiteral("sigmaWithin"), number(f.sigmaWithin) },
        { QStringLiteral("sigmaOverall"), number(f.sigmaOverall) },
        { QStringLiteral("ucl"), number(f.ucl) },
        { QStringLiteral("lcl"), number(f.lcl) },
        { QStringLiteral("mrUcl"), number(f.mrUcl) },
        { QStringLiteral("capabilityN"), p.capabilityN },
        { QStringLiteral("usl"), number(c.usl) },
        { QStringLiteral("cpk"), number(c.cpk) },
        { QStringLiteral("ppk"), number(c.ppk) },
        { QStringLiteral("cpkLower95"), number(c.cpkLower95) },
        { QStringLiteral("violations"), violations },
    };
}

QString figure(double v, int decimals = 3)
{
    // Non-finite values print as "-"; the capability indices below use 2 decimals and the other
    // figures 3.
    return qIsFinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-");
}
} // namespace

namespace StatsJson
{
QJsonObject toJson(const FixtureStats &s, const QString &source)
{
    QJsonArray byDay;
    // Day rows give runs, passes and first-pass yield, but not parts.
    for (const YieldRow &r : s.byDay)
        byDay.append(QJsonObject { { QStringLiteral("date"), day(r.date) },
            { QStringLiteral("runs"), r.runs }, { QStringLiteral("passes"), r.passes },
            { QStringLiteral("firstPassYield"), number(r.firstPassYield()) } });
    QJsonArray byShift;
    for (const YieldRow &r : s.byShift)
        byShift.append(
            QJsonObject { { QStringLiteral("date"), day(r.date) }, { QStringLiteral("shift"), r.shift },
                { QStringLiteral("runs"), r.runs }, { QStringLiteral("passes"), r.passes },
                { QStringLiteral("firstPassYield"), number(r.firstPassYield()) } });
    const QString reason = s.reason();
    // Pressure is always an object, vacuum is null when it has no charted points, and reason is
    // null rather than an empty string when nothing is missing.
    return QJsonObject {
        { QStringLiteral("fixture"), s.fixture },
        { QStringLiteral("from"), day(s.from) },
        { QStringLiteral("to"), day(s.to) },
        { QStringLiteral("excluded"),
            QJsonObject { { QStringLiteral("timeout"), s.excluded.timeout },
                { QStringLiteral("stopped"), s.excluded.stopped },
                { QStringLiteral("linkLost"), s.excluded.linkLost },
                { QStringLiteral("noLeakRate"), s.excluded.noLeakRate },
                { QStringLiteral("otherParameters"), s.excluded.otherParameters } } },
        { QStringLiteral("source"), source },
        { QStringLiteral("pressure"), phase(s, s.pressure) },
        { QStringLiteral("vacuum"), s.vacuum.isEmpty() ? QJsonValue(QJsonValue::Null) : phase(s, s.vacuum) },
        { QStringLiteral("firstPassYield"), number(s.firstPassYield()) },
        { QStringLiteral("finalYield"), number(s.finalYield()) },
        { QStringLiteral("byDay"), byDay },
        { QStringLiteral("byShift"), byShift },
        { QStringLiteral("reason"), reason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason) },
    };
}

QString toText(const FixtureStats &s, const QString &source)
{
    QString text;
    QTextStream out(&text);
    out << "Fixture " << s.fixture << ", "
        << (s.from.isValid() ? s.from.toString(Qt::ISODate) : QStringLiteral("start")) << " to "
        << (s.to.isValid() ? s.to.toString(Qt::ISODate) : QStringLiteral("today")) << " (" << source
        << " results)\n";
    out << "Not charted: " << s.excluded.timeout << " time-outs, " << s.excluded.stopped << " stopped, "
        << s.excluded.linkLost << " link lost, " << s.excluded.noLeakRate << " without a leak rate; "
        << s.excluded.otherParameters << " left out of capability for other parameters\n\n";
    // The field width applies to every item that follows, with labels left-aligned and numbers
    // right-aligned; it is set back to 0 before each newline so the line break is not padded.
    out << qSetFieldWidth(10) << Qt::left << "Pa/s" << Qt::right << "n"
        << "mean"
        << "sigma"
        << "LCL"
        << "UCL"
        << "MR UCL"
        << "USL"
        << "Cpk"
        << "Ppk"
        << "Cpk 95%"
        << "rules" << qSetFieldWidth(0) << "\n";
    for (const auto &entry : { qMakePair(QStringLiteral("pressure"), &s.pressure),
             qMakePair(QStringLiteral("vacuum"), &s.vacuum) }) {
        const PhaseStats &p = *entry.second;
        // As in the CSV, the pressure row always appears and vacuum appears only when it has
        // charted points.
        if (p.isEmpty() && entry.first == QLatin1String("vacuum"))
            continue;
        const ControlChart::Figures &f = p.chart;
        const ControlChart::Capability &c = p.capability;
        out << qSetFieldWidth(10) << Qt::left << entry.first << Qt::right << f.n << figure(f.mean)
            << figure(f.sigmaWithin) << figure(f.lcl) << figure(f.ucl) << figure(f.mrUcl) << figure(c.usl)
            << figure(c.cpk, 2) << figure(c.ppk, 2) << figure(c.cpkLower95, 2) << p.violations.size()
            << qSetFieldWidth(0) << "\n";
    }
    out << "\nFirst-pass yield " << figure(s.firstPassYield()) << ", final yield " << figure(s.finalYield())
        << " over " << s.parts << " parts\n";
    // Only shift rows are printed; the day rows are left out of the text.
    if (!s.byShift.isEmpty()) {
        out << "\n"
            << qSetFieldWidth(12) << Qt::left << "date" << qSetFieldWidth(8) << "shift" << Qt::right << "runs"
            << "passes" << qSetFieldWidth(12) << "first pass" << qSetFieldWidth(0) << "\n";
        for (const YieldRow &r : s.byShift)
            out << qSetFieldWidth(12) << Qt::left << r.date.toString(Qt::ISODate) << qSetFieldWidth(8)
                << r.shift << Qt::right << r.runs << r.passes << qSetFieldWidth(12)
                << figure(r.firstPassYield()) << qSetFieldWidth(0) << "\n";
    }
    if (!s.reason().isEmpty())
        out << "\nMissing figures: " << s.reason() << "\n";
    // QTextStream buffers its output, so it is flushed before text is returned.
    out.flush();
    return text;
}
} // namespace StatsJson
