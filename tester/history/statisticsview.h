#pragma once

#include "fixturestats.h"

#include <QDialog>
#include <QString>

class Prompts;
class QComboBox;
class QLabel;
class QTableWidget;
namespace QtCharts
{
class QChart;
class QChartView;
} // namespace QtCharts

// The statistics of one fixture as the History's filter selects it: the
// individuals and moving-range charts of a phase with its limits and rule
// violations marked, the histogram of its leak rate with the limit, the
// figures, the violations with their runs, and the yields by day and shift.
// Exports the charts and figures as PNG or PDF and the table as CSV.
class StatisticsView : public QDialog
{
    Q_OBJECT
public:
    explicit StatisticsView(Prompts &prompts, QWidget *parent = nullptr);

    // source: "server" or "local", as the figures' store was.
    void setStatistics(const FixtureStats &stats, const QString &source);
    const FixtureStats &statistics() const { return m_stats; }

    // The phase shown: 0 pressure, 1 vacuum.
    void showPhase(int phase);

    bool exportPicture(const QString &fileName, QString *error);
    bool exportTable(const QString &fileName, QString *error);

private:
    void buildLayout();
    void showCharts(const PhaseStats &phase);
    void showFigures(const PhaseStats &phase);
    void showViolations(const PhaseStats &phase);
    void showYields();
    void onExportPicture();
    void onExportTable();

    Prompts &m_prompts;
    FixtureStats m_stats;
    QString m_source;
    QComboBox *m_phase = nullptr;
    QLabel *m_summary = nullptr;
    QtCharts::QChartView *m_individuals = nullptr;
    QtCharts::QChartView *m_movingRange = nullptr;
    QtCharts::QChartView *m_histogram = nullptr;
    QTableWidget *m_figures = nullptr;
    QTableWidget *m_violations = nullptr;
    QTableWidget *m_yields = nullptr;
    QWidget *m_picture = nullptr; // what the picture export shows
};
