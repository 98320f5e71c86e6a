/*
 * Writes a fixture's statistics as one CSV text: a byte order mark, a header and a row per phase,
 * a blank line, then a header and rows for each day and after them each shift. table builds the
 * bytes in memory, with fields formatted by ResultCsv and joined by the format's separator. write
 * sends them to a device in a single call.
 */
#include "statscsv.h"

#include "fixturestats.h"

#include <QIODevice>

namespace StatsCsv
{
QByteArray table(const FixtureStats &s, const CsvFormat &format)
{
    const QByteArray sep(1, format.separator);
    auto line = [&sep](const QList<QByteArray> &fields) {
        QByteArray l;
        for (int i = 0; i < fields.size(); ++i)
            l += (i ? sep : QByteArray()) + fields.at(i);
        return l + "\r\n";
    };
    auto number = [&format](double v) { return ResultCsv::number(v, format); };
    QByteArray out("\xEF\xBB\xBF");
    out += line({ "phase", "n", "mean (Pa/s)", "MR mean", "sigma within", "sigma overall", "LCL", "UCL",
        "MR UCL", "capability n", "USL", "Cpk", "Ppk", "Cpk lower 95%", "rule violations" });
    for (const auto &phase :
        { qMakePair(QByteArray("pressure"), &s.pressure), qMakePair(QByteArray("vacuum"), &s.vacuum) }) {
        const PhaseStats &p = *phase.second;
        // The pressure row is always written, even when it has no charted points; vacuum only when
        // it has some.
        if (p.isEmpty() && phase.first == "vacuum")
            continue;
        const ControlChart::Figures &f = p.chart;
        const ControlChart::Capability &c = p.capability;
        out += line({ phase.first, ResultCsv::integer(f.n), number(f.mean), number(f.mrBar),
            number(f.sigmaWithin), number(f.sigmaOverall), number(f.lcl), number(f.ucl), number(f.mrUcl),
            ResultCsv::integer(p.capabilityN), number(c.usl), number(c.cpk), number(c.ppk),
            number(c.cpkLower95), ResultCsv::integer(p.violations.size()) });
    }
    out += "\r\n";
    out += line({ "date", "shift", "runs", "passes", "parts", "first-pass yield" });
    // Day rows come first, then shift rows; day rows have an empty shift field, which tells the
    // two apart.
    for (const QVector<YieldRow> *rows : { &s.byDay, &s.byShift }) {
        for (const YieldRow &r : *rows)
            out += line(
                { r.date.toString(Qt::ISODate).toUtf8(), ResultCsv::text(r.shift), ResultCsv::integer(r.runs),
                    ResultCsv::integer(r.passes), ResultCsv::integer(r.parts), number(r.firstPassYield()) });
    }
    return out;
}

bool write(const FixtureStats &stats, QIODevice *out, QString *error, const CsvFormat &format)
{
    const QByteArray all = table(stats, format);
    // A short write counts as a failure too; with no device the error reads "no file".
    if (!out || !out->isWritable() || out->write(all) != all.size()) {
        if (error)
            *error = out ? out->errorString() : QStringLiteral("no file");
        return false;
    }
    return true;
}
} // namespace StatsCsv
