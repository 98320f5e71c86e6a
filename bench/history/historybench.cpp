// Times the history dialog on a large results store: from opening it to the
// first rows on screen (the store's first page, the totals and the fixture
// list), and a filter change to one fixture and one month. The baseline is
// the store's first page alone, timed in the same run. SQLite in a temporary
// folder.
//
// usage: history_bench [rows] [runs]      (defaults 1000000 and 5)

#include "benchtiming.h"
#include "historydialog.h"
#include "prompts.h"
#include "resultlistmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
const int kFixtures = 20;
const int kBatch = 10000;

// Runs spread evenly over 2025 and 2026, 20 fixtures, mostly passes.
TestResult makeResult(int i, int rows)
{
    // The start time and the span from the start of 2025 to the start of 2027 are computed once,
    // on the first call, and shared by every later call.
    static const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    static const qint64 span = start.msecsTo(QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
    // h comes from i by a multiply that wraps in 32 bits; its low bits pick the host, the bits
    // from 8 up pick the fixture and the bits from 16 up pick the verdict, so these three vary
    // together but not in step with i.
    const quint32 h = quint32(i) * 2654435761u;
    TestResult r;
    r.id = QUuid::createUuid();
    // Times rise with i across the span: with rows = 1000000, i = 500000 lands at the start of
    // 2026.
    r.timeUtc = start.addMSecs(qint64(double(span) * i / rows));
    r.host = QStringLiteral("bench-%1").arg(h % 4);
    r.port = QStringLiteral("/dev/ttyUSB0");
    // The fixture number is padded to two digits, so 7 gives "Fixture-07" and the names run from
    // 00 to 19.
    r.fixtureName = QStringLiteral("Fixture-%1").arg((h >> 8) % kFixtures, 2, 10, QLatin1Char('0'));
    r.unit = QStringLiteral("kPa");
    r.rate = 1.0;
    r.params = { 50.0, 48.0, 10, -60.0, -58.0, 10 };
    r.mode = QStringLiteral("combined");
    // About 90 of each 100 values of (h >> 16) % 100 fall below 90, which makes most results
    // passes.
    r.verdict = (h >> 16) % 100 < 90 ? QStringLiteral("Test pass") : QStringLiteral("Pressure fail");
    r.serialNumber = QStringLiteral("SN-%1").arg(i, 8, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("operator");
    r.sampleCount = 45;
    r.pressureHold = { 5, 15, 50.0, 49.9, 0.01 };
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is used only when the caller has not chosen one, so the dialog can be
    // shown without a display.
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    // The store file and the settings file live here and are deleted with the folder when main
    // returns.
    QTemporaryDir dir;
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    {
        // This store exists only for the fill and goes out of scope at the closing brace, before
        // any dialog is opened.
        ResultStore store;
        QString error;
        if (!store.open(settings, &error)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer fill;
        fill.start();
        // Results are written in batches of kBatch; with rows = 25000 the batches are 0–9999,
        // 10000–19999 and a short last one of 20000–24999.
        for (int first = 0; first < rows; first += kBatch) {
            QList<TestResult> batch;
            for (int i = first; i < std::min(rows, first + kBatch); ++i)
                batch << makeResult(i, rows);
            if (!store.addBatch(batch, &error)) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(error));
                return 1;
            }
        }
        std::printf("%d results stored in %.1f s\n", rows, fill.elapsed() / 1000.0);
    }

    // The dialog gets an INI file in the temporary folder instead of the user's settings.
    QSettings appSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    Prompts prompts;
    // Until the first row is there to draw, and until the totals are shown.
    std::vector<double> firstRows, counted;
    // Each run builds a new dialog, so the time covers construction, show and the first data.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        HistoryDialog history(settings, appSettings, prompts);
        history.show();
        auto *table = history.findChild<QTableView *>(QStringLiteral("resultTable"));
        // Asking the model for the first cell makes the first row available; the time is taken
        // right after this returns.
        table->model()->index(0, 0).data();
        firstRows.push_back(clock.nsecsElapsed() / 1e6);
        // The clock is not restarted, so the totals figure includes the time to the first rows.
        while (history.countingTotals())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        counted.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double open = median(firstRows);
    double filtered = 0.0;
    {
        HistoryDialog history(settings, appSettings, prompts);
        history.show();
        auto *fixtures = history.findChild<QComboBox *>(QStringLiteral("fixtureCombo"));
        auto *from = history.findChild<QDateEdit *>(QStringLiteral("fromDate"));
        auto *to = history.findChild<QDateEdit *>(QStringLiteral("toDate"));
        // The date filter is switched on and set to March 2026 before the loop, and the totals
        // those changes start are waited out, so only the fixture change is timed.
        history.findChild<QCheckBox *>(QStringLiteral("dateCheck"))->setChecked(true);
        from->setDate(QDate(2026, 3, 1));
        to->setDate(QDate(2026, 3, 31));
        // next cycles through indexes 1 to count - 1 and never uses 0: with 21 entries it goes 1,
        // 2, ..., 20 and then back to 1.
        int next = 1;
        while (history.countingTotals())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        filtered = timeRunsMs(runs, [&] {
            fixtures->setCurrentIndex(next);
            next = next % (fixtures->count() - 1) + 1;
            while (history.countingTotals())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        });
    }
    double baseline = 0.0;
    {
        ResultStore store;
        // The baseline opens a second store on the same file and pages it through a bare model
        // with an empty filter.
        store.open(settings, nullptr);
        ResultListModel model;
        baseline = timeRunsMs(runs, [&] { model.setFilter(&store, ResultFilter()); });
        model.clear();
    }
    std::printf("history dialog open to first rows, %d rows, median ms:   %8.1f\n", rows, open);
    std::printf("history dialog open to totals shown, median ms:            %8.1f\n", median(counted));
    std::printf("filter change (fixture, one month) with totals, median ms: %8.1f\n", filtered);
    std::printf("baseline: first page of the store alone, median ms:       %8.1f\n", baseline);
    // The ratio is printed as 0 when the baseline measured no time.
    std::printf("ratio dialog / first page:                                 %8.1f\n",
        baseline > 0 ? open / baseline : 0.0);
    return 0;
}
