/*
 * Renders one TestResult as a one-page A4 PDF. writePdf paints into a QSaveFile through a
 * QPdfWriter; paint scales the painter to points and paintPage lays out the heading, the coloured
 * verdict, the run's facts, its leak rates and template values, then hands the space left above
 * the footer to paintCurve for the curve and its reference lines. Pressures are kept in kPa and
 * multiplied by run.rate for the display unit, with rate 1 and unit kPa when the run gives none.
 * fileNameFor gives the name ReportFolder writes to.
 */
#include "runreport.h"

#include "engine/verdicttext.h"
#include "kvrversion.h"
#include "leakratetext.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace
{
// Blue marks a passing verdict, Red a failing one, Amber an unjudged run; Grey is for labels and
// rules, Curve for the sample line.
const QColor Blue(0, 70, 200);
const QColor Red(200, 0, 0);
const QColor Amber(176, 96, 0);
const QColor Grey(90, 90, 90);
const QColor Curve(0, 128, 64);

// Sizes are in the painter's units, which paint makes points; a size rounding below 1 becomes 1,
// and the style hint chooses a sans-serif face when DejaVu Sans is not installed.
QFont font(double pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

// Round steps for an axis: 1, 2 or 5 times a power of ten, about count of them.
double niceStep(double span, int count)
{
    // The negated test also catches a NaN span.
    if (!(span > 0.0))
        return 1.0;
    // A span of 0.37 in 10 steps gives raw 0.037 and power 0.01; 1 and 2 times 0.01 are too small,
    // so the step is 0.05.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 })
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

int decimalsOf(double step)
{
    // A step of 0.05 gives ceil(1.30) = 2 decimals and 5 gives 0; the small epsilon keeps a step
    // of exactly 0.1, whose log10 may land a hair off -1, from gaining a second decimal.
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

QString dash()
{
    return QStringLiteral("\u2014");
}

QString orDash(const QString &text)
{
    // Blank and whitespace-only texts both show the dash.
    return text.trimmed().isEmpty() ? dash() : text;
}

QString when(const QDateTime &utc)
{
    // Stored in UTC, shown in local time.
    return utc.isValid() ? QLocale().toString(utc.toLocalTime(), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                         : dash();
}
} // namespace

RunReport::RunReport(const TestResult &result)
    : run(result)
{
}

QString RunReport::verdictText() const
{
    // Stopped and link-lost runs were never judged, so they get their own text rather than
    // VerdictText's.
    if (run.verdict == QLatin1String(ResultVerdict::Stopped))
        return tr("Stopped \u2014 not judged");
    if (run.verdict == QLatin1String(ResultVerdict::LinkLost))
        return tr("Link lost \u2014 not judged");
    return run.verdict.isEmpty() ? tr("not judged") : VerdictText::shown(run.verdict);
}

QString RunReport::fileNameFor(const TestResult &result)
{
    // The serial number names the file, else the fixture, else "run".
    QString name = result.serialNumber.trimmed();
    if (name.isEmpty())
        name = result.fixtureName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("run");
    // Characters no file system takes; a leading dot would hide the file.
    for (QChar &c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    // With no valid start the moment of writing is used, so the name follows the clock.
    const QDateTime start = result.timeUtc.isValid() ? result.timeUtc : QDateTime::currentDateTimeUtc();
    // Gives "<name>_yyyyMMdd-hhmmss.pdf" in local time; two runs of one part in the same second
    // get the same name, which ReportFolder numbers.
    return QStringLiteral("%1_%2.pdf")
        .arg(name, start.toLocalTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

bool RunReport::writePdf(const QString &fileName, QString *error) const
{
    // QSaveFile writes aside and replaces fileName only on commit, so a failed write leaves an
    // existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        // The writer lives in this inner block so it is destroyed, and done with the file, before
        // commit.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // With zero margins the paint rectangle is the whole sheet.
        pdf.setResolution(300);
        pdf.setTitle(tr("Leak test report"));
        pdf.setCreator(QStringLiteral("tester " KVR_VERSION));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            // Without cancelWriting the save file could still be committed later; cancelled, the
            // target stays untouched.
            file.cancelWriting();
            if (error)
                *error = tr("the PDF could not be started");
            return false;
        }
        paint(painter, pdf);
        painter.end();
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void RunReport::paint(QPainter &painter, QPagedPaintDevice &device) const
{
    // Work in points on the printable area, whatever the device's resolution.
    const QRectF area = device.pageLayout().paintRectPoints();
    painter.save();
    // logicalDpi / 72 makes one painter unit one point, so an A4 page measures about 595 by 842
    // whatever the resolution.
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    paintPage(painter, area.size());
    painter.restore();
}

void RunReport::paintPage(QPainter &painter, const QSizeF &page) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QLocale locale;
    // 7% of the shorter side: about 42 points on A4.
    const double margin = std::min(page.width(), page.height()) * 0.07;
    const double left = margin, right = page.width() - margin;
    const double width = right - left;
    double y = margin;

    // Heading: what this is, and which program wrote it.
    painter.setPen(Qt::black);
    painter.setFont(font(18, true));
    painter.drawText(QRectF(left, y, width, 24), Qt::AlignLeft | Qt::AlignVCenter, tr("Leak test report"));
    painter.setFont(font(9));
    painter.setPen(Grey);
    painter.drawText(QRectF(left, y, width, 24), Qt::AlignRight | Qt::AlignVCenter,
        tr("Program version %1").arg(QStringLiteral(KVR_VERSION)));
    y += 30;
    painter.setPen(QPen(Grey, 0.8));
    painter.drawLine(QPointF(left, y), QPointF(right, y));
    y += 10;

    // The verdict, large and in its colour.
    const bool judged = run.verdict != QLatin1String(ResultVerdict::Stopped)
        && run.verdict != QLatin1String(ResultVerdict::LinkLost) && !run.verdict.isEmpty();
    // Any judged verdict whose text contains "pass" is blue; every other judged verdict counts as
    // a fail and is red.
    const QColor colour = !judged                                          ? Amber
        : run.verdict.contains(QLatin1String("pass"), Qt::CaseInsensitive) ? Blue
                                                                           : Red;
    painter.setFont(font(24, true));
    painter.setPen(colour);
    painter.drawText(QRectF(left, y, width, 34), Qt::AlignLeft | Qt::AlignVCenter, verdictText());
    y += 42;

    // The run's facts in two columns of label and value.
    // A hold the run had shows its rate or a dash; a record that does not say
    // which holds it had shows the measured ones.
    const auto holdLine = [&](LeakRateText::Hold kind, const HoldPhase &hold, bool had) {
        // Empty, and so left out, only when the mode had no such hold and no rate was measured; a
        // hold the mode had but no rate reads as a dash.
        if (!had && !std::isfinite(hold.leakRate))
            return QString();
        return LeakRateText::hold(kind, hold.leakRate, run.unit, run.rate, locale);
    };
    // A combined run had both holds.
    const bool hadPressure = run.mode == QLatin1String(ResultMode::Pressure)
        || run.mode == QLatin1String(ResultMode::Combined);
    const bool hadVacuum
        = run.mode == QLatin1String(ResultMode::Vacuum) || run.mode == QLatin1String(ResultMode::Combined);
    QStringList rates;
    for (const QString &line : { holdLine(LeakRateText::Pressure, run.pressureHold, hadPressure),
             holdLine(LeakRateText::Vacuum, run.vacuumHold, hadVacuum) })
        if (!line.isEmpty())
            rates.append(line);
    QDateTime end = run.endUtc;
    QString endText = when(end);
    // Example: a run started at 10:00:00 with 90 samples shows "≈ 10:01:30".
    if (!end.isValid() && run.timeUtc.isValid() && run.sampleCount > 0)
        // The store keeps no end; one sample a second gives it closely enough.
        endText = QStringLiteral("\u2248 ") + when(run.timeUtc.addSecs(run.sampleCount));

    const QList<QPair<QString, QString>> leftColumn {
        { tr("Fixture"), orDash(run.fixtureName) },
        { tr("Serial No."), orDash(run.serialNumber) },
        { tr("Verdict"), verdictText() },
        { tr("Test mode"), run.mode.isEmpty() ? dash() : VerdictText::shownMode(run.mode) },
    };
    const QList<QPair<QString, QString>> rightColumn {
        { tr("Operator"), orDash(run.operatorName) },
        { tr("Bench"), orDash(run.host) },
        { tr("Port"), orDash(run.port) },
        { tr("Start"), when(run.timeUtc) },
        { tr("End"), endText },
    };
    const double line = 14.0;
    // Draws label and value rows from the current y; a value with newlines takes one 14-point line
    // per part, rows are 3 points apart, and the y below the last row is returned.
    const auto column = [&](const QList<QPair<QString, QString>> &rows, double x, double w) {
        double rowY = y;
        const double labelWidth = 78;
        for (const auto &row : rows) {
            painter.setFont(font(9.5));
            painter.setPen(Grey);
            painter.drawText(QRectF(x, rowY, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter, row.first);
            painter.setFont(font(10.5, true));
            painter.setPen(Qt::black);
            const QStringList lines = row.second.split(QLatin1Char('\n'));
            for (const QString &text : lines) {
                painter.drawText(QRectF(x + labelWidth, rowY, w - labelWidth, line),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
                rowY += line;
            }
            rowY += 3;
        }
        return rowY;
    };
    const double half = width / 2;
    // The next block starts below the taller column; the right column starts 10 points past the
    // left one's width.
    y = std::max(column(leftColumn, left, half + 40), column(rightColumn, left + half + 50, half - 50));
    // The leak rates across the page: in psi a line is long.
    y = column({ { tr("Leak rate"), rates.isEmpty() ? dash() : rates.join(QLatin1Char('\n')) } }, left, width)
        + 6;

    // The template's values, in the run's display unit.
    painter.setPen(QPen(Grey, 0.5));
    painter.drawLine(QPointF(left, y), QPointF(right, y));
    y += 6;
    painter.setFont(font(11, true));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left, y, width, 16), Qt::AlignLeft | Qt::AlignVCenter, tr("Template values"));
    y += 18;
    const double rate = run.rate > 0.0 ? run.rate : 1.0;
    const QString unit = run.unit.isEmpty() ? QStringLiteral("kPa") : run.unit;
    const auto pressure
        = [&](double kPa) { return QStringLiteral("%1 %2").arg(locale.toString(kPa * rate, 'g', 6), unit); };
    const auto seconds = [&](int s) { return tr("%1 s").arg(locale.toString(s)); };
    const QList<QStringList> values {
        { tr("Pressure target"), pressure(run.params.pressureTarget), tr("Vacuum target"),
            pressure(run.params.vacuumTarget) },
        { tr("Pressure minimum"), pressure(run.params.pressureMin), tr("Vacuum minimum"),
            pressure(run.params.vacuumMin) },
        { tr("Pressure hold time"), seconds(run.params.pressureHoldTime), tr("Vacuum hold time"),
            seconds(run.params.vacuumHoldTime) },
    };
    for (const QStringList &row : values) {
        for (int c = 0; c < 2; ++c) {
            // Second column at half + 50, as above; labels take 110 points, values the rest of the
            // half.
            const double x = left + c * (half + 50);
            painter.setFont(font(9.5));
            painter.setPen(Grey);
            painter.drawText(QRectF(x, y, 110, line), Qt::AlignLeft | Qt::AlignVCenter, row[2 * c]);
            painter.setFont(font(10.5, true));
            painter.setPen(Qt::black);
            painter.drawText(
                QRectF(x + 110, y, half - 110, line), Qt::AlignLeft | Qt::AlignVCenter, row[2 * c + 1]);
        }
        y += line + 2;
    }
    y += 8;

    // The curve, with its reference lines, down to above the footer.
    const double footer = page.height() - margin;
    // The curve gets everything down to 24 points above the footer line.
    paintCurve(painter, QRectF(left, y, width, footer - 24 - y));

    painter.setPen(QPen(Grey, 0.5));
    // The footer rule sits 14 points above the bottom margin, its text under it.
    painter.drawLine(QPointF(left, footer - 14), QPointF(right, footer - 14));
    painter.setFont(font(8));
    painter.setPen(Grey);
    painter.drawText(QRectF(left, footer - 12, width, 12), Qt::AlignLeft | Qt::AlignVCenter,
        tr("Written %1 by tester %2")
            .arg(when(QDateTime::currentDateTimeUtc()), QStringLiteral(KVR_VERSION)));
}

void RunReport::paintCurve(QPainter &painter, const QRectF &area) const
{
    const QLocale locale;
    const double rate = run.rate > 0.0 ? run.rate : 1.0;
    const QString unit = run.unit.isEmpty() ? QStringLiteral("kPa") : run.unit;

    // The references, equal values sharing one line with all their names.
    struct Reference {
        double value;
        QStringList names;
    };
    QList<Reference> references;
    // Values are compared after conversion and exactly: a pressure and a vacuum target both 0
    // share one line labelled with both names.
    const std::pair<double, const char *> wanted[]
        = { { run.params.pressureTarget, "p_target" }, { run.params.pressureMin, "p_min." },
              { run.params.vacuumTarget, "v_target" }, { run.params.vacuumMin, "v_min." } };
    for (const auto &w : wanted) {
        auto found = std::find_if(references.begin(), references.end(),
            [&w, rate](const Reference &r) { return r.value == w.first * rate; });
        if (found == references.end())
            references.append({ w.first * rate, { QLatin1String(w.second) } });
        else
            found->names.append(QLatin1String(w.second));
    }

    // Ranges: the whole run and every reference line, with a little air.
    double low = 0.0, high = 0.0;
    // low and high start at 0, so the axis always includes zero.
    for (const Reference &r : references) {
        low = std::min(low, r.value);
        high = std::max(high, r.value);
    }
    for (float s : run.samples)
        if (std::isfinite(s)) {
            low = std::min(low, double(s) * rate);
            high = std::max(high, double(s) * rate);
        }
    // A flat curve on zero still gets a span of one unit.
    if (high - low < 1e-9)
        high = low + 1.0;
    // Example: low -5, high 23 gives a span of 28, raw 3.5 and step 5, so the axis runs -5 to 25;
    // a range under two steps gets one more on top.
    const double yStep = niceStep(high - low, 8);
    low = std::floor(low / yStep) * yStep;
    high = std::ceil(high / yStep) * yStep;
    if (high - low < yStep * 2)
        high += yStep;
    // Samples are taken one a second, so index is time; 95 samples give tMax 94, step 10 and an
    // axis to 100. A run of zero or one sample still gets an axis of 1.
    const double tMax = std::max(1, int(run.samples.size()) - 1);
    const double tStep = niceStep(tMax, 10);
    const double tEnd = std::ceil(tMax / tStep) * tStep;

    const QFont tickFont = font(8);
    const QFontMetricsF metrics(tickFont);
    double labelWidth = 0.0;
    for (const Reference &r : references)
        for (const QString &name : r.names)
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(name));
    // 44 points on the left for tick labels, 34 on top for the titles, room on the right for the
    // widest reference name plus 12, and 30 at the bottom for ticks and the axis title.
    const QRectF plot = area.adjusted(44, 34, -(labelWidth + 12), -30);
    const auto px = [&](double t) { return plot.left() + t / tEnd * plot.width(); };
    // low maps to the plot's bottom edge and high to its top.
    const auto py = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };

    painter.setFont(font(10, true));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), area.top(), area.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
        tr("Pressure curve"));

    // Grid and ticks.
    painter.setFont(tickFont);
    const int yDecimals = decimalsOf(yStep);
    // Half a step of slack keeps the last tick at high despite rounding in the sum.
    for (double v = low; v <= high + yStep / 2; v += yStep) {
        painter.setPen(QPen(QColor(225, 225, 225), 0.4));
        painter.drawLine(QPointF(plot.left(), py(v)), QPointF(plot.right(), py(v)));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), py(v) - 6, 40, 12), Qt::AlignRight | Qt::AlignVCenter,
            locale.toString(v, 'f', yDecimals));
    }
    for (double t = 0.0; t <= tEnd + tStep / 2; t += tStep) {
        painter.setPen(QPen(QColor(225, 225, 225), 0.4));
        painter.drawLine(QPointF(px(t), plot.top()), QPointF(px(t), plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(px(t) - 20, plot.bottom() + 2, 40, 12), Qt::AlignHCenter | Qt::AlignTop,
            locale.toString(t, 'f', decimalsOf(tStep)));
    }
    painter.setPen(QPen(Qt::black, 0.8));
    painter.drawRect(plot);
    painter.drawText(QRectF(plot.left(), plot.bottom() + 14, plot.width(), 12),
        Qt::AlignHCenter | Qt::AlignTop, tr("Time (s)"));
    painter.drawText(QRectF(area.left(), plot.top() - 16, 160, 14), Qt::AlignLeft | Qt::AlignVCenter,
        tr("Pressure (%1)").arg(unit));

    // Reference lines, dashed, their names beside the plot and kept apart.
    QVector<double> tops, heights, lineYs;
    QList<QStringList> names;
    // Highest value first, so labels go from the top of the page down.
    std::sort(references.begin(), references.end(),
        [](const Reference &a, const Reference &b) { return a.value > b.value; });
    const double lineHeight = metrics.height();
    for (const Reference &r : references) {
        painter.setPen(QPen(QColor(Qt::darkBlue), 0.8, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), py(r.value)), QPointF(plot.right(), py(r.value)));
        lineYs.append(py(r.value));
        heights.append(lineHeight * r.names.size());
        tops.append(py(r.value) - heights.last() / 2);
        names.append(r.names);
    }
    // Down, then back up from the bottom: as little movement as keeps them apart.
    for (int i = 1; i < tops.size(); ++i)
        tops[i] = std::max(tops[i], tops[i - 1] + heights[i - 1]);
    // Example: two one-name labels 10 high on lines at 100 and 104 start at tops 95 and 99; the
    // first pass moves the second to 105. Here a label that overruns the area's bottom moves up to
    // end where the label below it starts, or at the bottom for the last.
    for (int i = tops.size() - 1; i >= 0; --i)
        if (tops[i] + heights[i] > area.bottom())
            tops[i] = std::min(tops[i], (i + 1 < tops.size() ? tops[i + 1] : area.bottom()) - heights[i]);
    painter.setPen(QColor(Qt::darkBlue));
    for (int i = 0; i < tops.size(); ++i) {
        const double x = plot.right() + 8;
        // A label moved more than half a point from its line gets a leader back to it.
        if (std::abs(tops[i] + heights[i] / 2 - lineYs[i]) > 0.5)
            painter.drawLine(QPointF(plot.right(), lineYs[i]), QPointF(x - 1, tops[i] + heights[i] / 2));
        for (int k = 0; k < names[i].size(); ++k)
            painter.drawText(QRectF(x, tops[i] + k * lineHeight, labelWidth + 4, lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, names[i][k]);
    }

    // The curve; a sample the line garbled leaves a gap.
    painter.save();
    // Clipped to the plot frame.
    painter.setClipRect(plot);
    painter.setPen(QPen(Curve, 1.2));
    QPainterPath path;
    bool drawing = false;
    for (int i = 0; i < run.samples.size(); ++i) {
        const double v = double(run.samples[i]) * rate;
        // A NaN or infinite sample ends the current stroke; the next finite one starts a new one
        // with moveTo.
        if (!std::isfinite(v)) {
            drawing = false;
            continue;
        }
        const QPointF p(px(i), py(v));
        if (drawing)
            path.lineTo(p);
        else
            path.moveTo(p);
        drawing = true;
    }
    painter.drawPath(path);
    painter.restore();
}
