/*
 * Checks that no text of the main window is cut off, in English and German, at the least size the
 * layouts allow and at two screen sizes. initTestCase copies the shipped config.ini and templates
 * into a temporary base folder and sets the test hooks before any MainWindow exists. Each test
 * switches the language with useLanguage and builds a fresh window. everyText_whole fills the
 * window from a seeded result store, walks the home page, the test screen and the History, and
 * gathers what cutTexts reports from each. The test fails once at the end with every cut text
 * listed, and can save screenshots along the way.
 */
#include "benchsession.h"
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
#include "searchthread.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

namespace
{
// Builds one stored result with the given verdict, mode and leak rates. n sets both the seconds of
// its time and the serial's last digit, so each of the three calls below gets its own row; callers
// pass qQNaN for a rate that should not be shown.
TestResult storedRun(const char *verdict, const char *mode, double pressureLeak, double vacuumLeak, int n)
{
    TestResult r;
    r.id = QUuid::createUuid();
    // Today's date at 12:00:n local time, converted to UTC.
    r.timeUtc = QDateTime(QDate::currentDate(), QTime(12, 0, n)).toUTC();
    r.fixtureName = QStringLiteral("Valve V20");
    // With n = 1 this is the same serial that is later typed into the test screen's serial field.
    r.serialNumber = QStringLiteral("LOT-2026-12-000%1").arg(n);
    r.unit = QStringLiteral("kPa");
    r.rate = 1.0;
    r.mode = QString::fromLatin1(mode);
    r.verdict = QString::fromLatin1(verdict);
    r.samples = { 30.5f, 30.3f };
    // Only the last field changes between calls: it carries the given pressure leak rate.
    r.pressureHold = { 0, 1, 30.5, 30.3, pressureLeak };
    // The vacuum hold is the same as the pressure hold with negative pressures and its own rate.
    r.vacuumHold = { 0, 1, -30.5, -30.3, vacuumLeak };
    return r;
}
} // namespace

// The window at the smallest size it allows and on a large screen, in English
// and in German: every text of the home page, the test screen, the History
// and the status bar is whole.
class WindowSizeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir files;

    // Removes and deletes every installed QTranslator first, so no text of the previous language
    // is left behind to answer lookups. It then sets the default locale, so number formatting
    // follows the language too.
    void useLanguage(const QString &name)
    {
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        const QLocale locale(name);
        QLocale::setDefault(locale);
        ProgramSetup::installTranslations(QStringLiteral("tester"), locale);
    }

    // With KVR_SCREENSHOTS naming a folder, keeps a picture of the widget (run
    // under Xvfb with QT_QPA_PLATFORM=xcb for the real look).
    static void screenshot(QWidget *widget, const QString &name)
    {
        // With the variable unset nothing is saved and the test runs as before.
        const QString folder = qEnvironmentVariable("KVR_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(200); // let the chart settle
        widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

private slots:
    // config.ini is a file and is copied as it is. templates is a folder, so its plain files are
    // copied one by one (subfolders are not). The window then reads this copy, and the shipped
    // files stay untouched.
    void initTestCase()
    {
        QVERIFY(files.isValid());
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
        // The window finds its config and templates here and not in the user's home.
        HomePaths::setBaseDir(files.path());
        QStandardPaths::setTestModeEnabled(true);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // An empty port list, so the window finds no serial port and opens none.
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }
    void cleanupTestCase()
    {
        // Restores English and clears the base folder, so nothing set here carries over after the
        // last test.
        useLanguage(QStringLiteral("en_US"));
        HomePaths::setBaseDir(QString());
    }

    // What the layouts allow fits a 1024×600 screen, in either language.
    void minimumSize_fits1024x600_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en_US";
        QTest::newRow("German") << "de_DE";
    }
    // Checks both pages, 0 (home) and 1 (test screen). The short wait lets the layout update after
    // the page switch.
    void minimumSize_fits1024x600()
    {
        QFETCH(QString, language);
        useLanguage(language);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int page : { 0, 1 }) {
            window.pages()->setCurrentIndex(page);
            QTest::qWait(20);
            // expandedTo takes the larger value in each direction. For example, a minimumSize of
            // 800×500 and a hint of 1000×620 give 1000×620, which fails on the height.
            const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
            QVERIFY2(least.width() <= 1024 && least.height() <= 600,
                qPrintable(
                    QStringLiteral("page %1 needs %2×%3").arg(page).arg(least.width()).arg(least.height())));
        }
    }

    // Four rows: each language at 1024×600 and at 1920×1080, tagged for example "de_DE 1024x600".
    void everyText_whole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : { "en_US", "de_DE" })
            for (const QSize size : { QSize(1024, 600), QSize(1920, 1080) })
                QTest::newRow(qPrintable(QStringLiteral("%1 %2x%3")
                                             .arg(QLatin1String(language))
                                             .arg(size.width())
                                             .arg(size.height())))
                    << QString::fromLatin1(language) << size;
    }
    void everyText_whole()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        useLanguage(language);
        // For example "1024x600-de"; it names the screenshots.
        const QString tag
            = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(language.left(2));
        QTemporaryDir dir;
        StoreSettings store;
        store.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
        {
            // The store is closed at the end of this block, before the window opens the same file.
            ResultStore results;
            QString error;
            QVERIFY2(results.open(store, &error), qPrintable(error));
            // A pressure-only pass, a combined fail with both rates, and a lost link with no rate,
            // so the History holds each kind of row.
            QVERIFY2(results.addBatch({ storedRun("Test pass", "pressure", 1.2345, qQNaN(), 0),
                                          storedRun("Pressure fail", "combined", 0.0093, -0.0021, 1),
                                          storedRun("link lost", "vacuum", qQNaN(), qQNaN(), 2) },
                         &error),
                qPrintable(error));
        }
        MainWindow window;
        window.setStoreSettings(store);
        window.settingsStore().setValue(QStringLiteral("operatorName"), QStringLiteral("Ann O'Neil"));
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // If the window did not take the exact size, the 1024×600 rows would measure some other
        // size.
        QCOMPARE(window.size(), size);
        // The status bar at its fullest: a port that is not ours, the line interfaces on,
        // a result that was not stored.
        window.onNotify(NoticeNoPermission, QStringLiteral("/dev/ttyUSB0"));
        window.setLineStatus(QStringLiteral("Modbus: 2 clients, MQTT: connected"));
        QTest::qWait(2100); // the heartbeat reads the operator's name
        // Adds a "result not stored" message, so the status bar carries every kind of message at
        // once.
        emit window.benchSession()->resultFailed(QUuid::createUuid(), QStringLiteral("disk full"));
        window.toastWidget()->hide(); // its own check is elsewhere; here it would hide the page

        // The home page with a template chosen: the editor beside the list.
        auto *list = window.homePage()->findChild<QListWidget *>(QStringLiteral("listWidget"));
        QVERIFY(list);
        const QList<QListWidgetItem *> valve = list->findItems(QStringLiteral("Valve V20"), Qt::MatchExactly);
        // Exactly one "Valve V20" item is expected; it comes from the copied templates.
        QCOMPARE(valve.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(valve[0]).center());
        QTest::qWait(50);
        // Cut texts are gathered here and reported together at the end, so one run lists every
        // problem instead of stopping at the first.
        QStringList cut = cutTexts(window.homePage());
        cut += cutTexts(window.statusBar());
        screenshot(&window, QStringLiteral("station-home-") + tag);

        // The test screen after a failed run with both holds, and after a lost link.
        QTest::mouseClick(
            window.homePage()->findChild<QPushButton *>(QStringLiteral("btn_newproject")), Qt::LeftButton);
        // The new-project button must switch to page 1, the test screen.
        QCOMPARE(window.pages()->currentIndex(), 1);
        CTesterCtrlWidget *screen = window.testScreen();
        screen->findChild<QLineEdit *>(QStringLiteral("serialEdit"))
            ->setText(QStringLiteral("LOT-2026-12-0001"));
        for (const char *sample :
            { "5.2", "18.4", "28.9", "30.05", "29.31", "28.52", "-6.44224", "-26.18" }) {
            QVariant value(QString::fromLatin1(sample));
            screen->showData(value);
        }
        screen->setHoldTime(QStringLiteral("12"));
        screen->showJudgment(QStringLiteral("Pressure fail"));
        screen->showLeakRate(-0.00410, 0.7834); // both holds, one of them a gain
        QTest::qWait(50);
        cut += cutTexts(screen);
        cut += cutTexts(window.statusBar());
        screenshot(&window, QStringLiteral("station-test-screen-") + tag);
        // The lost-link state changes the screen's texts, so they are checked again.
        screen->showNotJudged(true);
        QTest::qWait(50);
        cut += cutTexts(screen);

        // The History, as big as the window.
        window.showHistory();
        HistoryDialog *history = window.historyDialog();
        QVERIFY(history);
        history->resize(size);
        // Waits until the History has finished counting its totals, so the final texts are
        // measured.
        QTRY_VERIFY(!history->countingTotals());
        QTest::qWait(50);
        cut += cutTexts(history);
        screenshot(history, QStringLiteral("station-history-") + tag);
        // Removed so the next data row starts without an operator name.
        window.settingsStore().remove(QStringLiteral("operatorName"));
        // One failure that lists every cut text, one per line.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

// QTEST_MAIN starts a full QApplication, which the widgets need.
QTEST_MAIN(WindowSizeTest)
#include "windowsizetest.moc"
