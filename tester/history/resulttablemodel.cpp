/*
 * Presents the rows of the history table: each cell is read from ResultListModel and only changed
 * for display. Times are turned from UTC milliseconds into local text, stored verdicts and modes
 * into their shown wording, and leak rates into Pa/s with locale decimals. Leak-rate and
 * sample-count cells are right-aligned, and the verdict cell is coloured by its stored text.
 */
#include "resulttablemodel.h"

#include "resultcsv.h"
#include "resultstore.h"
#include "verdicttext.h"

#include <QBrush>
#include <QDateTime>
#include <QLocale>

#include <cmath>

ResultTableModel::ResultTableModel(QObject *parent)
    : ResultListModel(parent)
{
}

// Maps each store column constant to its translated title. Any column left out of this list keeps
// the header the base model gives it.
void ResultTableModel::setHeaders()
{
    const QPair<int, QString> titles[] = {
        { ResultStore::ColTime, tr("Time") },
        { ResultStore::ColFixture, tr("Fixture") },
        { ResultStore::ColSerial, tr("Serial No.") },
        { ResultStore::ColVerdict, tr("Verdict") },
        { ResultStore::ColMode, tr("Mode") },
        { ResultStore::ColPressureLeakRate, tr("Pressure leak (Pa/s)") },
        { ResultStore::ColVacuumLeakRate, tr("Vacuum leak (Pa/s)") },
        { ResultStore::ColOperator, tr("Operator") },
        { ResultStore::ColHost, tr("Bench") },
        { ResultStore::ColPort, tr("Port") },
        { ResultStore::ColSampleCount, tr("Samples") },
    };
    for (const auto &title : titles)
        setHeaderData(title.first, Qt::Horizontal, title.second);
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    const int column = index.column();
    const bool leakRate
        = column == ResultStore::ColPressureLeakRate || column == ResultStore::ColVacuumLeakRate;
    // Every display branch reads the base model's raw value first. A null time is returned
    // unchanged, so it shows as an empty cell.
    if (role == Qt::DisplayRole) {
        const QVariant value = ResultListModel::data(index, role);
        // With the offset from UTC: the hour that repeats when daylight saving
        // ends would otherwise show two runs at the same time.
        if (column == ResultStore::ColTime && !value.isNull())
            return ResultCsv::localTime(QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC));
        if (column == ResultStore::ColVerdict)
            return VerdictText::shown(value.toString()); // stored in English, shown translated
        if (column == ResultStore::ColMode)
            return VerdictText::shownMode(value.toString());
        if (leakRate) {
            if (value.isNull())
                return QString();
            // The stored rate is scaled by 1000 to the Pa/s of the header. For example, 0.0042
            // becomes 4.2 and is shown with two decimals as "4.20", while 0.0153 becomes 15.3 and
            // is shown with one decimal as "15.3". NaN or an infinite value shows as an empty
            // cell.
            const double pa = value.toDouble() * 1000.0;
            return std::isfinite(pa) ? QLocale().toString(pa, 'f', std::abs(pa) < 10.0 ? 2 : 1) : QString();
        }
        return value;
    }
    if (role == Qt::TextAlignmentRole && (leakRate || column == ResultStore::ColSampleCount))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && column == ResultStore::ColVerdict) {
        // The colour is chosen from the stored text, not the translated one. "pass" is tested
        // first, so a verdict containing both "pass" and "fail" is blue. Any other verdict gets no
        // colour.
        const QString verdict = ResultListModel::data(index, Qt::DisplayRole).toString();
        if (verdict.contains(QLatin1String("pass"), Qt::CaseInsensitive))
            return QBrush(Qt::blue);
        if (verdict.contains(QLatin1String("fail"), Qt::CaseInsensitive)
            || verdict.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
            return QBrush(Qt::red);
        return QVariant();
    }
    return ResultListModel::data(index, role);
}
