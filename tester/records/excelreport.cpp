#include "excelreport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcReport, "kvr.records.report")

namespace
{

constexpr double ChartWidth = 800.0, ChartHeight = 400.0;
// The library's default chart size, which the scale factors are relative to.
constexpr double DefaultChartWidth = 480.0, DefaultChartHeight = 288.0;
// The chart's top-left cell (D6), and the size of a cell of default width and height in pixels.
constexpr lxw_row_t ChartRow = 5;
constexpr lxw_col_t ChartCol = 3;
constexpr double CellWidth = 64.0, CellHeight = 20.0;
// The rightmost column the header block reaches (I).
constexpr lxw_col_t HeaderLastCol = 8;
// Zero-based row of the leak rate, the header block's last row when there is one.
constexpr lxw_row_t LeakRateRow = 15;

class Sheet
{
public:
    explicit Sheet(lxw_worksheet *sheet)
        : m_sheet(sheet)
    {
    }

    void text(lxw_row_t row, lxw_col_t col, const QString &value, lxw_format *format = nullptr)
    {
        used(row);
        note(worksheet_write_string(m_sheet, row, col, value.toUtf8().constData(), format));
    }
    // Excel has no cell value for NaN or infinity; such a value leaves the cell empty.
    void number(lxw_row_t row, lxw_col_t col, double value, lxw_format *format = nullptr)
    {
        used(row);
        if (std::isfinite(value))
            note(worksheet_write_number(m_sheet, row, col, value, format));
        else if (format)
            note(worksheet_write_blank(m_sheet, row, col, format));
    }
    // The merge itself carries no format; the first cell keeps its own, so it
    // is written again after the merge has padded the range.
    void merged(lxw_row_t row, lxw_col_t col, lxw_row_t lastRow, lxw_col_t lastCol, const QString &value,
        lxw_format *format)
    {
        note(worksheet_merge_range(m_sheet, row, col, lastRow, lastCol, "", nullptr));
        text(row, col, value, format);
    }

    bool ok() const { return m_ok; }
    lxw_worksheet *handle() const { return m_sheet; }
    // The last row a cell was written to, so the print area takes in whatever the header block holds.
    lxw_row_t lastRow() const { return m_lastRow; }

    void note(lxw_error error)
    {
        if (error != LXW_NO_ERROR && m_ok) {
            qCWarning(lcReport) << "worksheet write failed:" << lxw_strerror(error);
            m_ok = false;
        }
    }

private:
    void used(lxw_row_t row) { m_lastRow = std::max(m_lastRow, row); }

    lxw_worksheet *m_sheet;
    bool m_ok = true;
    lxw_row_t m_lastRow = 0;
};

lxw_format *headingFormat(lxw_workbook *book)
{
    lxw_format *f = workbook_add_format(book);
    format_set_align(f, LXW_ALIGN_CENTER);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    return f;
}

lxw_format *valueFormat(lxw_workbook *book)
{
    lxw_format *f = workbook_add_format(book);
    format_set_font_name(f, "Arial Black");
    format_set_font_size(f, 12);
    format_set_bold(f);
    format_set_align(f, LXW_ALIGN_CENTER);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    return f;
}

// Rows go out strictly in order: the workbook runs in constant-memory mode,
// which flushes a row as soon as a later one is written.
void writeData(Sheet &data, const FixtureRecord &record, lxw_format *heading)
{
    data.merged(0, 0, 0, 1, QStringLiteral("Test Data"), heading);
    const double rate = record.unitSetting.rate;
    lxw_row_t row = 1;
    for (float sample : record.data) {
        data.number(row, 0, double(row));
        data.number(row, 1, double(sample) * rate);
        ++row;
    }
}

QString pressureTitle(const QString &unit)
{
    return unit.isEmpty() ? QStringLiteral("Pressure") : QStringLiteral("Pressure (%1)").arg(unit);
}

// A scatter series needs x values here; the sample numbers in column A are the
// seconds of the run, one sample a second. The curve is drawn as a plain line.
// The library cannot place a chart without a series, so a run without samples
// gets no chart.
bool addChart(lxw_workbook *book, Sheet &sheet, const FixtureRecord &record)
{
    const int sampleCount = record.data.size();
    if (sampleCount == 0)
        return true;
    lxw_chart *chart = workbook_add_chart(book, LXW_CHART_SCATTER_STRAIGHT);
    if (!chart)
        return false;
    const QByteArray last = QByteArray::number(sampleCount + 1);
    const QByteArray xRange = "=Data!$A$2:$A$" + last;
    const QByteArray yRange = "=Data!$B$2:$B$" + last;
    lxw_chart_series *curve = chart_add_series(chart, xRange.constData(), yRange.constData());
    if (!curve)
        return false;
    chart_series_set_marker_type(curve, LXW_CHART_MARKER_NONE);
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    chart_axis_set_name(chart->x_axis, "Time (s)");
    chart_axis_set_name(chart->y_axis, pressureTitle(record.unitSetting.unit).toUtf8().constData());
    chart_axis_set_min(chart->x_axis, 0.0);

    lxw_chart_options options = {};
    options.x_scale = ChartWidth / DefaultChartWidth;
    options.y_scale = ChartHeight / DefaultChartHeight;
    return worksheet_insert_chart_opt(sheet.handle(), ChartRow, ChartCol, chart, &options) == LXW_NO_ERROR;
}

// The page header shows the fixture and the report's date. "&" starts a code
// in header text, so a literal one is doubled. A header holds 255 characters;
// a longer name is cut to fit rather than costing the operator the report.
QByteArray pageHeader(const QString &fixtureName, const QString &date)
{
    const QString right = QStringLiteral("&R") + date;
    int room = LXW_HEADER_FOOTER_MAX - 2 - right.toUcs4().size();
    QString left = QStringLiteral("&L");
    for (int i = 0; i < fixtureName.size(); ++i) {
        const QChar c = fixtureName.at(i);
        const bool pair
            = c.isHighSurrogate() && i + 1 < fixtureName.size() && fixtureName.at(i + 1).isLowSurrogate();
        room -= c == QLatin1Char('&') ? 2 : 1;
        if (room < 0)
            break;
        left.append(c);
        if (c == QLatin1Char('&'))
            left.append(c);
        else if (pair)
            left.append(fixtureName.at(++i));
    }
    return (left + right).toUtf8();
}

// The Chart sheet prints on one landscape page: the header block and the chart.
void setChartPrinting(Sheet &sheet, const FixtureRecord &record, const QString &date)
{
    lxw_worksheet *ws = sheet.handle();
    lxw_row_t lastRow = sheet.lastRow();
    lxw_col_t lastCol = HeaderLastCol;
    if (!record.data.isEmpty()) {
        lastRow = std::max(lastRow, lxw_row_t(ChartRow + std::ceil(ChartHeight / CellHeight) - 1));
        lastCol = std::max(lastCol, lxw_col_t(ChartCol + std::ceil(ChartWidth / CellWidth) - 1));
    }
    worksheet_set_landscape(ws);
    worksheet_fit_to_pages(ws, 1, 1);
    sheet.note(worksheet_print_area(ws, 0, 0, lastRow, lastCol));
    sheet.note(worksheet_set_header(ws, pageHeader(record.fixtureName, date).constData()));
}

// The measured leak rates in Pa/s, as the test screen shows them; empty when
// the run had no measured hold (and for every record from before they were kept).
QString leakRateText(const FixtureRecord &record)
{
    const auto pa = [](double kPaPerS) {
        const double v = kPaPerS * 1000.0;
        return QString::number(v, 'f', std::abs(v) < 10.0 ? 2 : 1);
    };
    const bool pressure = std::isfinite(record.pressureLeakRate);
    const bool vacuum = std::isfinite(record.vacuumLeakRate);
    if (pressure && vacuum)
        return QStringLiteral("P %1 / V %2 Pa/s").arg(pa(record.pressureLeakRate), pa(record.vacuumLeakRate));
    if (pressure || vacuum)
        return QStringLiteral("%1 Pa/s").arg(pa(pressure ? record.pressureLeakRate : record.vacuumLeakRate));
    return QString();
}

void writeHeader(Sheet &s, const FixtureRecord &record, const QString &serialNumber, const QString &date,
    lxw_format *h, lxw_format *v)
{
    const double rate = record.unitSetting.rate;
    const TestParameters &p = record.params;
    worksheet_set_column(s.handle(), 0, 0, 20, nullptr);

    s.merged(0, 0, 0, 2, QStringLiteral("Fixture Name"), h);
    s.merged(0, 3, 0, 5, QStringLiteral("SerialNumber"), h);
    s.merged(0, 6, 0, 8, QStringLiteral("Test Result"), h);
    s.merged(1, 0, 2, 2, record.fixtureName, v);
    s.merged(1, 3, 2, 5, serialNumber, v);
    s.merged(1, 6, 2, 8, record.judgeResult, v);
    s.text(3, 0, QStringLiteral("Date: "));
    s.merged(3, 1, 3, 8, date, nullptr);
    s.merged(5, 0, 5, 2, QStringLiteral("Parameters"), h);
    s.text(6, 0, QStringLiteral("Unit: "));
    s.text(6, 1, record.unitSetting.unit, v);
    s.text(8, 0, QStringLiteral("Pressure Target: "));
    s.number(8, 1, p.pressureTarget * rate, v);
    s.text(9, 0, QStringLiteral("Pressure Min.: "));
    s.number(9, 1, p.pressureMin * rate, v);
    s.text(10, 0, QStringLiteral("Pressure Hold Time: "));
    s.number(10, 1, p.pressureHoldTime, v);
    s.text(12, 0, QStringLiteral("Vacuum Target: "));
    s.number(12, 1, p.vacuumTarget * rate, v);
    s.text(13, 0, QStringLiteral("Vacuum Min.: "));
    s.number(13, 1, p.vacuumMin * rate, v);
    s.text(14, 0, QStringLiteral("Vacuum Hold Time: "));
    s.number(14, 1, p.vacuumHoldTime, v);
    // Row 16, last of the block, only for a run with a measured hold: the
    // report of an older record stays as it was.
    const QString leakRate = leakRateText(record);
    if (!leakRate.isEmpty()) {
        s.text(LeakRateRow, 0, QStringLiteral("Leak Rate: "));
        s.text(LeakRateRow, 1, leakRate, v);
    }
}

bool writeWorkbook(const FixtureRecord &record, const QString &target, const QString &serialNumber,
    const QDateTime &now, QString &error)
{
    const QByteArray path = QFile::encodeName(target);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(path.constData(), &options);
    if (!book) {
        error = QStringLiteral("the workbook could not be created");
        return false;
    }
    lxw_format *heading = headingFormat(book);
    lxw_format *value = valueFormat(book);
    lxw_worksheet *chartSheet = workbook_add_worksheet(book, "Chart");
    lxw_worksheet *dataSheet = workbook_add_worksheet(book, "Data");
    bool ok = chartSheet && dataSheet;
    if (ok) {
        // The date cell and the page header show the same text.
        const QString date = now.toString(QStringLiteral("dd-MM-yyyy hh:mm"));
        Sheet data(dataSheet);
        writeData(data, record, heading);
        // The heading row is repeated at the top of every printed page.
        data.note(worksheet_repeat_rows(dataSheet, 0, 0));
        Sheet chart(chartSheet);
        const bool charted = addChart(book, chart, record);
        writeHeader(chart, record, serialNumber, date, heading, value);
        setChartPrinting(chart, record, date);
        worksheet_activate(chartSheet);
        ok = charted && data.ok() && chart.ok();
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        qCWarning(lcReport) << "workbook not saved:" << lxw_strerror(closed);
        error = QString::fromUtf8(lxw_strerror(closed));
        return false;
    }
    if (!ok)
        error = QStringLiteral("the workbook could not be filled");
    return ok;
}

QFileDevice::Permissions newFilePermissions()
{
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
#ifdef Q_OS_UNIX
    // Read, not set: umask() would change it for every thread while we look.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    if (mask & S_IWGRP)
        perms &= ~QFileDevice::WriteGroup;
    if (mask & S_IRGRP)
        perms &= ~QFileDevice::ReadGroup;
    if (mask & S_IWOTH)
        perms &= ~QFileDevice::WriteOther;
    if (mask & S_IROTH)
        perms &= ~QFileDevice::ReadOther;
#endif
    return perms;
}

bool exportWorkbook(
    const FixtureRecord &record, const QString &fileName, const QDateTime &now, QString &error);

} // namespace

namespace ExcelReport
{

bool exportExcel(const FixtureRecord &record, const QString &fileName, const QDateTime &now, QString *error)
{
    QString reason;
    const bool ok = exportWorkbook(record, fileName, now, reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

} // namespace ExcelReport

namespace
{

bool exportWorkbook(
    const FixtureRecord &record, const QString &fileName, const QDateTime &now, QString &error)
{
    // A sheet ends at row 1048576; a report without the tail of the run would mislead.
    if (record.data.size() > ExcelReport::MaxSamples) {
        qCWarning(lcReport) << "too many samples for one sheet:" << record.data.size();
        error = QStringLiteral("more samples than one sheet can hold");
        return false;
    }
    // Replace what the name points to, as a plain save would: a link stays a
    // link, and a file the user may not write is refused, not swapped out.
    const QFileInfo named(fileName);
    QString target = fileName;
    if (named.isSymLink()) {
        // Through every link of a chain; a dangling link names its target.
        const QString canonical = named.canonicalFilePath();
        target = canonical.isEmpty() ? named.symLinkTarget() : canonical;
    }
    const QFileInfo info(target);
    if (info.exists() && (!info.isFile() || !info.isWritable())) {
        qCWarning(lcReport) << "cannot overwrite" << target;
        error = info.isFile() ? QStringLiteral("the file is write-protected") : QStringLiteral("not a file");
        return false;
    }
    // Reserve a unique name beside the target so the final rename stays on one file system.
    QTemporaryFile temp(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        qCWarning(lcReport) << "cannot write beside" << target << ":" << temp.errorString();
        error = temp.errorString();
        return false;
    }
    const QString tempName = temp.fileName();
    temp.close();

    // The part's serial number as typed; only a run without one is named by the file.
    const QString serialNumber = record.serialNumber.isEmpty() ? named.baseName() : record.serialNumber;
    // Dated when the run started, in local time; a record without a time at the save.
    const QDateTime date = record.startTime.isValid() ? record.startTime.toLocalTime() : now;
    bool ok = writeWorkbook(record, tempName, serialNumber, date, error);
    if (ok) {
        // The permissions of the file being replaced, or those a new file gets.
        QFile::setPermissions(tempName, info.exists() ? QFile::permissions(target) : newFilePermissions());
        ok = std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(target).constData()) == 0;
        if (!ok) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            qCWarning(lcReport) << "cannot replace" << target;
        }
    }
    if (!ok)
        QFile::remove(tempName);
    return ok;
}

} // namespace
