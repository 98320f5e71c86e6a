// Every file the program writes holds numbers in C form, also when the user's
// settings write decimal commas. The test runs under a German locale (built
// into a temporary folder when the machine has none) and starts the way the
// programs start: the application object, then the program's number format.

#include "homepaths.h"
#include "programsetup.h"
#include "records/excelreport.h"
#include "records/recordfiles.h"
#include "resultcsv.h"
#include "resultstore.h"
#include "templatefile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
// The same name selects the locale and names the folder localedef writes into, so once LOCPATH
// points at the parent folder, setlocale finds the compiled locale under this name.
const char *const CommaLocale = "de_DE.UTF-8";
// Whether printf wrote a decimal comma once the application object was made,
// before the program's own setup: proof that the test sees the fault at all.
bool commaSeenAtStart = false;

// Stays empty unless a locale had to be compiled, and main removes the folder at exit only when it
// is not empty.
std::string localeFolder;

// A German locale for this process: the system's, or one compiled from the
// locale sources into a temporary folder that LOCPATH points at.
bool prepareCommaLocale()
{
    // The system already has the locale. Switching back to "C" leaves the process in C form until
    // QApplication applies the locale from the environment.
    if (std::setlocale(LC_ALL, CommaLocale)) {
        std::setlocale(LC_ALL, "C");
        return true;
    }
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array, not
    // a string literal.
    char folder[] = "/tmp/kvr-locale-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    localeFolder = folder;
    const std::string command
        = "localedef -i de_DE -f UTF-8 " + localeFolder + "/" + CommaLocale + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // This must be set before the check below, so that setlocale searches the freshly built folder
    // instead of the system's.
    setenv("LOCPATH", localeFolder.c_str(), 1);
    // Succeeds only if the compiled locale really loads, and it again leaves the process in "C".
    return std::setlocale(LC_ALL, CommaLocale) != nullptr && std::setlocale(LC_ALL, "C") != nullptr;
}

// Formats through the C library, so the result follows the C library's numeric locale rather than
// Qt's: 30.5 gives "30.50" in C form and "30,50" under the German locale.
QString printed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return QString::fromLatin1(text);
}

// A digit, a comma, a digit: a decimal comma, since none of the texts written
// here holds a list of numbers.
const QRegularExpression DecimalComma(QStringLiteral("\\d,\\d"));

// Every value has a fractional part (30.5, 27.25, -30.5, the range strings), so any writer that
// used the locale would put a decimal comma into its output.
FixtureRecord sampleRecord()
{
    FixtureRecord r;
    r.fixtureName = QStringLiteral("Valve V20");
    r.judgeResult = QStringLiteral("Test pass");
    r.unitSetting = UnitSetting::kPa();
    r.unitSetting.xRange = QStringList { QStringLiteral("0.5"), QStringLiteral("100.5") };
    r.params.pressureTarget = 30.5;
    r.params.pressureMin = 27.25;
    r.params.vacuumTarget = -30.5;
    r.params.vacuumMin = -27.25;
    r.params.pressureHoldTime = 5;
    r.params.vacuumHoldTime = 5;
    r.data = { 19.22941398620605f, 30.5f, 28.75f };
    r.pressureLeakRate = 0.00125;
    r.serialNumber = QStringLiteral("SN-1");
    r.startTime = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 5), Qt::UTC);
    return r;
}

TestResult sampleResult()
{
    TestResult r;
    // A new random id on each call, which is why resultStore_keepsValues keeps one result and
    // loads it back by that id.
    r.id = QUuid::createUuid();
    r.timeUtc = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 5), Qt::UTC);
    r.fixtureName = QStringLiteral("Valve V20");
    r.unit = QStringLiteral("psi");
    r.rate = 0.145038;
    // Each sampleRecord() call builds the same values, so params and samples match those written
    // by the record rows.
    r.params = sampleRecord().params;
    r.mode = QStringLiteral("combined");
    r.verdict = QStringLiteral("Test pass");
    r.samples = sampleRecord().data;
    r.sampleCount = r.samples.size();
    // 0.875 is one of the comma forms the CSV rows look for, so this field is covered there too.
    r.pressureHold = { 0, 2, 30.5, 28.75, 0.875 };
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file gives empty bytes, and the expected-number check then fails with that
    // empty text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every part of the workbook, unpacked.
QByteArray workbookXml(const QString &path)
{
    // An xlsx file is a zip archive whose sheet XML is compressed, so its entries are unpacked and
    // concatenated before they are searched. A timeout after 30 s or a non-zero exit yields empty
    // bytes.
    QProcess unzip;
    unzip.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "for n in z.namelist(): sys.stdout.buffer.write(z.read(n))\n"),
            path });
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

using Writer = std::function<QByteArray(const QString &dir)>;
} // namespace

// Needed for QTest::addColumn<Writer>, which stores each row's writer in a QVariant.
Q_DECLARE_METATYPE(Writer)

class NumberLocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cLibraryFormat_isC();
    void writtenFile_hasNoDecimalComma_data();
    void writtenFile_hasNoDecimalComma();
    void resultStore_keepsValues();
};

void NumberLocaleTest::initTestCase()
{
    // Skipping here skips every test, since without a comma at start the checks could not tell C
    // form from the user's form.
    if (!commaSeenAtStart)
        QSKIP("No locale with a decimal comma could be made here (localedef or the de_DE sources missing).");
}

void NumberLocaleTest::cLibraryFormat_isC()
{
    // LC_ALL is still de_DE here, so this shows that the program's setup overrode the C library's
    // number format.
    QCOMPARE(printed(30.5), QStringLiteral("30.50"));
    // The window still shows numbers the user's way.
    QCOMPARE(QLocale().toString(30.5), QStringLiteral("30,5"));
}

void NumberLocaleTest::writtenFile_hasNoDecimalComma_data()
{
    QTest::addColumn<Writer>("write");
    QTest::addColumn<QByteArray>("expected"); // a number the file must hold in C form
    // A CSV file separates its fields with commas: there only the comma forms
    // of numbers written are looked for.
    QTest::addColumn<bool>("commaSeparated");

    QTest::newRow("xlsx report") << Writer([](const QString &dir) {
        const QString path = dir + QStringLiteral("/report.xlsx");
        QString error;
        // A failed export only warns; the missing expected number then makes the row fail.
        if (!ExcelReport::exportExcel(sampleRecord(), path, QDateTime::currentDateTime(), &error))
            qWarning() << error;
        return workbookXml(path);
    }) << QByteArray("<v>27.25</v>")
                                 << false;
    QTest::newRow("kvr record") << Writer([](const QString &dir) {
        const QString path = dir + QStringLiteral("/run.kvr");
        RecordFiles::writeJsonRecord(sampleRecord(), path);
        return readAll(path);
    }) << QByteArray("27.25") << false;
    QTest::newRow("tp template") << Writer([](const QString &dir) {
        const QString path = dir + QStringLiteral("/Valve V20.tp");
        const TemplateContent content { QStringLiteral("Valve V20"), QStringLiteral("v.png"),
            sampleRecord().params };
        TemplateFile::write(path, content);
        return readAll(path);
    }) << QByteArray(">27.25<") << false;
    QTest::newRow("config.ini") << Writer([](const QString &dir) {
        const QString path = dir + QStringLiteral("/config.ini");
        {
            QSettings config(path, QSettings::IniFormat);
            config.setValue(QStringLiteral("psi/Rate"), 0.145038);
            config.setValue(QStringLiteral("DefaultUnits/current-unit"), QStringLiteral("psi"));
        }
        return readAll(path);
    }) << QByteArray("0.145038") << false;
    // Nothing is written to disk: the header and one row are built in memory, so the folder goes
    // unused.
    QTest::newRow("csv row") << Writer([](const QString &) {
        return ResultCsv::header() + ResultCsv::row(sampleResult());
    }) << QByteArray("27.25") << true;
    QTest::newRow("csv export of the store") << Writer([](const QString &dir) {
        StoreSettings settings;
        settings.sqlitePath = dir + QStringLiteral("/results.sqlite");
        ResultStore store;
        QString error;
        if (!store.open(settings, &error) || !store.add(sampleResult(), &error))
            qWarning() << error;
        // The export goes into an in-memory device, which avoids a file and a read-back.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        store.exportCsv(ResultFilter(), &out, &error);
        return out.data();
    }) << QByteArray("27.25") << true;
}

void NumberLocaleTest::writtenFile_hasNoDecimalComma()
{
    QFETCH(Writer, write);
    QFETCH(QByteArray, expected);
    QFETCH(bool, commaSeparated);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = write(dir.path());
    // On failure, the first 2000 bytes are shown so the actual number format can be seen.
    QVERIFY2(bytes.contains(expected), bytes.left(2000).constData());
    if (commaSeparated) {
        // Field separators would match the digit-comma-digit pattern, so only the comma forms of
        // sample values are sought, e.g. 27.25 written the German way as "27,25".
        for (const char *commaForm : { "30,5", "27,25", "0,145038", "0,875" })
            QVERIFY2(!bytes.contains(commaForm), commaForm);
    } else {
        // Searches the whole text. On a hit, captured() shows the three characters found, e.g.
        // "7,2".
        const QRegularExpressionMatch comma = DecimalComma.match(QString::fromUtf8(bytes));
        QVERIFY2(!comma.hasMatch(), qPrintable(QStringLiteral("decimal comma: ") + comma.captured()));
    }
}

// Checks the values that are read back after storing under the German environment against those
// written: rate, parameters, leak rate and samples must compare equal.
void NumberLocaleTest::resultStore_keepsValues()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StoreSettings settings;
    settings.sqlitePath = dir.filePath(QStringLiteral("results.sqlite"));
    ResultStore store;
    QString error;
    QVERIFY2(store.open(settings, &error), qPrintable(error));
    const TestResult stored = sampleResult();
    QVERIFY2(store.add(stored, &error), qPrintable(error));
    TestResult back;
    QVERIFY2(store.load(stored.id, &back, &error), qPrintable(error));
    QCOMPARE(back.rate, stored.rate);
    QCOMPARE(back.params, stored.params);
    QCOMPARE(back.pressureHold.leakRate, stored.pressureHold.leakRate);
    QCOMPARE(back.samples, stored.samples);
}

int main(int argc, char **argv)
{
    // The locale must exist and the variables must be set before QApplication is built, because on
    // Unix the application object applies the environment's locale with setlocale(LC_ALL, "").
    const bool haveLocale = prepareCommaLocale();
    if (haveLocale) {
        setenv("LC_ALL", CommaLocale, 1);
        setenv("LANG", CommaLocale, 1);
    }
    QApplication app(argc, argv);
    // Checked after QApplication but before the program's setup, to prove that the environment
    // really gives printf a decimal comma.
    commaSeenAtStart = haveLocale && printed(30.5) == QLatin1String("30,50");
    // The same order the programs use: first the application object, then the C number format,
    // which would otherwise be undone.
    ProgramSetup::useCNumberFormat();
    NumberLocaleTest test;
    const int failures = QTest::qExec(&test, argc, argv);
    if (!localeFolder.empty())
        QDir(QString::fromStdString(localeFolder)).removeRecursively();
    return failures;
}

#include "numberlocaletest.moc"
