/*
 * Runs the main window under German settings and checks that its toasts, test screen labels, chart
 * axes and history table show German words and German number forms, and that no text is cut at
 * 1280x720 in English or German. initTestCase copies the shipped configuration and templates into
 * a temporary folder, points HomePaths at it and replaces the port list and search timing before
 * any window is built. init switches back to de_DE before every test function, so a test that
 * changes language does not affect the next. storedRun builds results for the history store,
 * fitsItsPanel measures a toast's text against its fixed panel, and CNumber catches numbers left
 * in the C form.
 */
#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "customwidget.h"
#include "cuttexts.h"
#include "historydialog.h"
#include "homepage.h"
#include "homepaths.h"
#include "mainwindow.h"
#include "notices.h"
#include "portlist.h"
#include "programsetup.h"
#include "resultstore.h"
#include "runstarter.h"
#include "searchthread.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTextDocument>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

namespace
{
// A stored run; leak rates in kPa/s, NaN for a hold that was not measured.
TestResult storedRun(const char *verdict, const char *mode, double pressureLeak, double vacuumLeak, int n)
{
    TestResult r;
    r.id = QUuid::createUuid();
    // Noon today plus n seconds, so a higher n is a later run; in the history's newest-first order
    // the run with n = 4 is row 0 and n = 0 is row 4.
    r.timeUtc = QDateTime(QDate::currentDate(), QTime(12, 0, n)).toUTC();
    r.fixtureName = QStringLiteral("Valve V20");
    r.unit = QStringLiteral("kPa");
    r.rate = 1.0;
    r.mode = QString::fromLatin1(mode);
    r.verdict = QString::fromLatin1(verdict);
    r.samples = { 30.5f, 30.3f };
    r.sampleCount = 1234;
    // Only the last member of each hold varies between calls, so the stored rows differ only in
    // verdict, mode and leak rates.
    r.pressureHold = { 0, 1, 30.5, 30.3, pressureLeak };
    r.vacuumHold = { 0, 1, -30.5, -30.3, vacuumLeak };
    return r;
}

// A toast's text within its panel, which does not grow with the text.
bool fitsItsPanel(const CustomWidget *toast)
{
    // The panel keeps its own size; boundingRect lays the message out centred inside it, honouring
    // its line breaks, so a text wider or taller than the panel gives a rectangle the panel does
    // not contain.
    const QRect panel = toast->rect();
    const QRect text
        = QFontMetrics(CustomWidget::messageFont()).boundingRect(panel, Qt::AlignCenter, toast->message());
    if (panel.contains(text))
        return true;
    // Logs both sizes so a failing row shows how much room the text lacked.
    qWarning().noquote() << toast->message() << "needs" << text.size() << "in" << panel.size();
    return false;
}

// Texts with a decimal point between digits: a number in the C form.
const QRegularExpression CNumber(QStringLiteral("\\d\\.\\d"));
} // namespace

// The window under German settings: its own messages in German, the words the
// results store keeps shown in German, and every number in the German form.
class GermanSettingsTest : public QObject
{
    Q_OBJECT

    QString language;
    // Holds the copied configuration and templates for the whole run; HomePaths points here until
    // cleanupTestCase.
    QTemporaryDir files;

    // With KVR_SCREENSHOTS naming a folder, keeps a picture of the widget (run
    // under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
    void screenshot(QWidget *widget, const QString &name)
    {
        // With the variable unset or empty no picture is taken; the language in the file name
        // keeps the English and German pictures of one view apart.
        const QString folder = qEnvironmentVariable("KVR_SCREENSHOTS");
        if (!folder.isEmpty())
            widget->grab().save(QDir(folder).filePath(name + QLatin1Char('-') + language + ".png"));
    }

    // Removes and deletes every translator that is a child of the application before installing
    // the new language, so a translator from an earlier call that is parented there is not left
    // installed alongside the new one.
    void useLanguage(const QString &name)
    {
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        const QLocale locale(name);
        language = name;
        // The default locale is what QLocale() returns, so number formatting that relies on it
        // takes the German form, for example 1.234,5 rather than 1234.5.
        QLocale::setDefault(locale);
        ProgramSetup::installTranslations(QStringLiteral("tester"), locale);
    }

private slots:
    void initTestCase()
    {
        // The shipped unit configuration and templates, in a folder of the test's own.
        QVERIFY(files.isValid());
        // config.ini is copied as a file; templates is recreated as a folder and only its plain
        // files are copied, not subfolders.
        for (const QString &name : { QStringLiteral("config.ini"), QStringLiteral("templates") }) {
            const QFileInfo from(QStringLiteral(KVR_SHIPPED_DIR "/") + name);
            if (from.isFile()) {
                QVERIFY(QFile::copy(from.filePath(), files.filePath(name)));
                continue;
            }
            QVERIFY(QDir(files.path()).mkdir(name));
            for (const QFileInfo &file : QDir(from.filePath()).entryInfoList(QDir::Files))
                QVERIFY(
                    QFile::copy(file.filePath(), files.filePath(name + QLatin1Char('/') + file.fileName())));
        }
        // Set before any MainWindow exists, so every window reads these copies rather than the
        // user's own files.
        HomePaths::setBaseDir(files.path());
        QStandardPaths::setTestModeEnabled(true);
        // With one pool thread, jobs queued on the global pool run one at a time.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // The port list reports no ports, so no window finds a real serial device during the
        // tests.
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }
    // Clears the base folder before the temporary folder is removed with the test object.
    void cleanupTestCase() { HomePaths::setBaseDir(QString()); }
    // Runs before each test function, so every test starts in German even after
    // window1280x720_cutsNoText switched to English.
    void init() { useLanguage(QStringLiteral("de_DE")); }

    void toasts_areGerman_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        // Each row gives the notice code, the text sent with it, and the exact toast expected,
        // line break included.
        QTest::newRow("connected") << int(NoticeConnected) << "opened"
                                   << "Verbindung\nhergestellt.";
        QTest::newRow("no device") << int(NoticeNoDevice) << ""
                                   << "Kein Gerät\ngefunden.";
        QTest::newRow("no permission") << int(NoticeNoPermission) << "/dev/ttyUSB0"
                                       << "Kein Zugriff auf\n/dev/ttyUSB0.";
        QTest::newRow("upload done") << int(NoticeUploadDone) << "upload ok"
                                     << "Übertragung\nerfolgreich.";
        QTest::newRow("upload failed") << int(NoticeUploadFailed) << "upload failed"
                                       << "Übertragung\nmisslungen.";
        QTest::newRow("task end") << int(NoticeTaskEnd) << ""
                                  << "Prüfung\nbeendet.";
        QTest::newRow("link lost") << int(NoticeLinkLost) << "Error: gone"
                                   << "Verbindung\nverloren.";
    }
    void toasts_areGerman()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        MainWindow window;
        // The upload notices are raised through the run starter's uploadFinished signal, whose
        // first argument selects success or failure.
        if (code == NoticeUploadDone || code == NoticeUploadFailed) // the uploads report through the starter
            emit window.runStarter()->uploadFinished(code == NoticeUploadDone, false);
        else
            window.onNotify(code, text);
        QCOMPARE(window.toastWidget()->message(), toast);
        QVERIFY(fitsItsPanel(window.toastWidget()));
    }

    void resultNotRecorded_toastIsGerman()
    {
        QTemporaryDir dir;
        // A plain file where the database's folder should be makes the path below unusable, so the
        // run cannot be recorded.
        QFile plain(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        StoreSettings store;
        store.sqlitePath = plain.fileName() + QStringLiteral("/results.sqlite");
        MainWindow window;
        window.setStoreSettings(store);
        // Start, stop and task end make up one run; QTRY_COMPARE keeps polling because the failure
        // toast may appear only after the event loop has run.
        window.onNotify(NoticeTestStarted, QString());
        window.onNotify(NoticeTestStopped, QString());
        window.onNotify(NoticeTaskEnd, QString());
        QTRY_COMPARE(window.toastWidget()->message(), QStringLiteral("Ergebnis nicht\ngespeichert."));
        QVERIFY(fitsItsPanel(window.toastWidget()));
    }

    void testScreen_showsNumbersInGerman()
    {
        MainWindow window;
        CFixture *fixture = window.fixtureObject();
        fixture->unitSetting = UnitSetting::kPa();
        fixture->params.pressureTarget = 30.5;
        // Page 1 is the test screen, the same page the new-project button opens.
        window.pages()->setCurrentIndex(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CTesterCtrlWidget *screen = window.testScreen();
        screen->initChart();
        // Arrives as the C string -31.9068 and must be shown as -31,9068.
        QVariant sample(QStringLiteral("-31.9068")); // notices carry C numbers
        screen->showData(sample);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("currentPressureLabel"))->text(),
            QStringLiteral("Aktueller Druck: -31,9068 (kPa)"));

        auto *leakRate = screen->findChild<QLabel *>(QStringLiteral("leakRateLabel"));
        // 0.00093 kPa/s is shown as 0,93 Pa/s; the NaN vacuum rate leaves the vacuum part out of
        // the line.
        screen->showLeakRate(0.00093, qQNaN());
        QCOMPARE(leakRate->text(), QStringLiteral("Leckrate: Druckverlust 0,93 Pa/s"));
        // 1.2345 kPa/s becomes 1.234,5 Pa/s with a group separator, and -0.0021 kPa/s is shown as
        // an increase of 2,10 Pa/s without its sign.
        screen->showLeakRate(1.2345, -0.0021);
        QCOMPARE(leakRate->text(), QStringLiteral("Leckrate: Druckverlust 1.234,5 Pa/s, Vakuumzunahme 2,10 Pa/s"));

        // The axes' labels are the text items of the chart's scene.
        QTest::qWait(50);
        // Only visible text items count; the wait above lets the chart lay out its axes first.
        QStringList labels;
        const auto *view = screen->findChild<QGraphicsView *>(QStringLiteral("chartView"));
        for (QGraphicsItem *item : view->scene()->items())
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
                if (text->isVisible())
                    labels.append(text->toPlainText());
        // On failure the message lists every label found, joined by bars.
        QVERIFY2(labels.contains(QStringLiteral("30,0")) && labels.contains(QStringLiteral("-90,0"))
                && labels.contains(QStringLiteral("50,0")),
            qPrintable(labels.join(QLatin1Char('|'))));
        // No axis label may still hold a digit, a point and a digit, the C form.
        QCOMPARE(labels.filter(CNumber), QStringList());
    }

    // The store keeps its English words; the table shows them, and its numbers, in German.
    void history_showsStoredWordsAndNumbersInGerman()
    {
        QTemporaryDir dir;
        StoreSettings settings;
        settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
        {
            // The store lives in its own block so it is destroyed before the window opens the same
            // file.
            ResultStore store;
            QString error;
            QVERIFY2(store.open(settings, &error), qPrintable(error));
            // Verdicts and modes are stored in English; the table must translate them.
            const QList<TestResult> runs = { storedRun("Test pass", "pressure", 1.2345, qQNaN(), 0),
                storedRun("Pressure fail", "combined", 0.0093, -0.0021, 1),
                storedRun("Test pass", "vacuum", qQNaN(), 0.2, 2),
                storedRun("stopped", "pressure", qQNaN(), qQNaN(), 3),
                storedRun("link lost", "combined", qQNaN(), qQNaN(), 4) };
            QVERIFY2(store.addBatch(runs, &error), qPrintable(error));
        }
        MainWindow window;
        window.setStoreSettings(settings);
        window.showHistory();
        HistoryDialog *history = window.historyDialog();
        QVERIFY(history);
        QAbstractItemModel *model = history->findChild<QTableView *>(QStringLiteral("resultTable"))->model();
        // All five stored runs are listed, with no filter applied.
        QCOMPARE(model->rowCount(), 5);
        // Newest first.
        const QStringList verdicts = { "Verbindung verloren", "Abgebrochen", "Prüfung bestanden",
            "Druckprüfung nicht bestanden", "Prüfung bestanden" };
        // Read from row 0 (n = 4) down to row 4 (n = 0), matching the modes passed to storedRun.
        const QStringList modes = { "Druck und Vakuum", "Druck", "Vakuum", "Druck und Vakuum", "Druck" };
        for (int row = 0; row < model->rowCount(); ++row) {
            QCOMPARE(model->index(row, ResultStore::ColVerdict).data().toString(), verdicts[row]);
            QCOMPARE(model->index(row, ResultStore::ColMode).data().toString(), modes[row]);
        }
        // Row 4 is the n = 0 run: 1.2345 kPa/s is shown as 1.234,5 Pa/s.
        QCOMPARE(
            model->index(4, ResultStore::ColPressureLeakRate).data().toString(), QStringLiteral("1.234,5"));
        // Row 3 is the n = 1 run: 0.0093 becomes 9,30, and its vacuum rate -0.0021 keeps its sign
        // here as -2,10.
        QCOMPARE(model->index(3, ResultStore::ColPressureLeakRate).data().toString(), QStringLiteral("9,30"));
        QCOMPARE(model->index(3, ResultStore::ColVacuumLeakRate).data().toString(), QStringLiteral("-2,10"));
        // Row 2 is the n = 2 run: 0.2 becomes 200,0.
        QCOMPARE(model->index(2, ResultStore::ColVacuumLeakRate).data().toString(), QStringLiteral("200,0"));
        // QTRY_VERIFY waits until the totals are no longer being counted before the label is read.
        QTRY_VERIFY(!history->countingTotals());
        // Two of five runs passed and one failed; the stopped and link-lost runs are in neither
        // count, so the quote is 2 of 3, 66,7 %.
        QCOMPARE(history->findChild<QLabel *>(QStringLiteral("totalsLabel"))->text(),
            QStringLiteral("Prüfungen: 5    Bestanden: 2    Nicht bestanden: 1    Quote: 66,7 %"));
        QTest::qWait(50); // the new totals laid out
        // cutTexts returns the texts that do not fit their widgets; none is allowed.
        QCOMPARE(cutTexts(history), QStringList());
        screenshot(history, QStringLiteral("history"));

        // The verdict filter offers the German words and filters on the stored ones.
        auto *filter = history->findChild<QComboBox *>(QStringLiteral("verdictCombo"));
        // Requiring an index above 0 rules out both -1, not found, and the combo's first entry.
        const int stopped = filter->findText(QStringLiteral("Abgebrochen"));
        QVERIFY(stopped > 0);
        // The entry shows the German word but carries the stored English one as its data, which is
        // what the filter matches.
        QCOMPARE(filter->itemData(stopped).toString(), QStringLiteral("stopped"));
        filter->setCurrentIndex(stopped);
        // Exactly one stored run has the verdict stopped.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, ResultStore::ColVerdict).data().toString(), QStringLiteral("Abgebrochen"));
    }

    // The window at the size it opens with: the home page, and the test screen
    // after a failed run, in English and in German.
    void window1280x720_cutsNoText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("unit");
        QTest::newRow("English, kPa") << "en_US"
                                      << "kPa";
        QTest::newRow("German, kPa") << "de_DE"
                                     << "kPa";
        QTest::newRow("English, psi") << "en_US"
                                      << "psi";
        QTest::newRow("German, psi") << "de_DE"
                                     << "psi";
    }
    void window1280x720_cutsNoText()
    {
        QFETCH(QString, language);
        QFETCH(QString, unit);
        // Overrides the German set by init for this row.
        useLanguage(language);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window must really take the size asked for; a larger minimum size would fail here.
        QCOMPARE(window.size(), QSize(1280, 720));
        // A template chosen: the editor beside the list.
        auto *list = window.homePage()->findChild<QListWidget *>(QStringLiteral("listWidget"));
        QVERIFY(list);
        // The template comes from the shipped templates folder copied in initTestCase; exactly one
        // entry must match.
        const QList<QListWidgetItem *> valve = list->findItems(QStringLiteral("Valve V20"), Qt::MatchExactly);
        QCOMPARE(valve.size(), 1);
        // Clicking the item's centre selects it, which brings up the editor beside the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(valve[0]).center());
        auto *units = window.homePage()->findChild<QComboBox *>(QStringLiteral("comboUnits"));
        QVERIFY(units);
        // If the unit is missing, findText gives -1 and the comparison below fails.
        units->setCurrentIndex(units->findText(unit));
        QCOMPARE(units->currentText(), unit);
        QTest::qWait(50);
        // Cut texts from every view are collected and reported together at the end rather than
        // failing at the first view.
        QStringList cut = cutTexts(window.homePage());
        screenshot(&window, QStringLiteral("home-") + unit);

        QTest::mouseClick(
            window.homePage()->findChild<QPushButton *>(QStringLiteral("btn_newproject")), Qt::LeftButton);
        // The new-project button opens the test screen.
        QCOMPARE(window.pages()->currentIndex(), 1);
        CTesterCtrlWidget *screen = window.testScreen();
        // The samples arrive as C strings, as notices carry them.
        for (const char *sample :
            { "5.2", "18.4", "28.9", "30.05", "29.31", "28.52", "27.74", "26.95", "26.18" }) {
            QVariant value(QString::fromLatin1(sample));
            screen->showData(value);
        }
        screen->setHoldTime(QStringLiteral("12"));
        screen->showJudgment(QStringLiteral("Pressure fail"));
        screen->showLeakRate(0.7834, -0.0021); // the longest line: both phases
        QTest::qWait(50);
        cut += cutTexts(screen);
        screenshot(&window, QStringLiteral("test-screen-fail-") + unit);
        // The longest line in the verdict's place: a run cut off by a lost link.
        screen->showNotJudged(true);
        QTest::qWait(50);
        cut += cutTexts(screen);
        screenshot(&window, QStringLiteral("test-screen-link-lost-") + unit);
        // Fails once with every cut text from both views, one per line.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

// Creates the application and runs every private slot as a test, calling the data functions for
// their rows.
QTEST_MAIN(GermanSettingsTest)
#include "germansettingstest.moc"
