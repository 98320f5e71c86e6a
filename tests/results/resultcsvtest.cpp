/*
 * Checks ResultCsv's field encoders and CsvFormat's choices. Text gets quotes where a separator,
 * quote or edge space needs them, and an apostrophe in front of anything a spreadsheet would read
 * as a formula. Numbers take the decimal sign of a format, portable or per locale, and times are
 * written in local time with their offset. Each data row gives the input and the exact bytes
 * expected. The format rows also check the separator and the start of the header that go with that
 * format.
 */
#include "resultcsv.h"

#include <QtTest>

#include <cstdlib>

// How one field, one number and one time go into a CSV line.
class ResultCsvTest : public QObject
{
    Q_OBJECT
private slots:
    void text_isQuotedAndGuardedAtEverySeparator_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "SN-2026-1" << QByteArray("SN-2026-1");
        QTest::newRow("empty") << "" << QByteArray("");
        // A leading = or @ gets an apostrophe; with no separator in the value the field stays
        // unquoted.
        QTest::newRow("formula first") << "=1+2" << QByteArray("'=1+2");
        QTest::newRow("at first") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
        // The guard applies after every separator, not only at the start: "=2*3" after the
        // semicolon gets an apostrophe, the empty piece after the last semicolon gets none, and
        // the field is quoted because it holds semicolons.
        QTest::newRow("formula after a semicolon") << "x;=2*3;" << QByteArray("\"x;'=2*3;\"");
        QTest::newRow("formula after a comma") << "a,+1" << QByteArray("\"a,'+1\"");
        QTest::newRow("formula after a tab") << "a\t-1" << QByteArray("\"a\t'-1\"");
        QTest::newRow("formula after a line break") << "a\r\n@x" << QByteArray("\"a\r\n'@x\"");
        // Spaces after a separator stay where they are; the apostrophe goes directly before the =.
        QTest::newRow("spaces before the formula") << "a;  =1" << QByteArray("\"a;  '=1\"");
        // Empty pieces between doubled separators get no guard; each piece that starts a formula
        // does, whether it follows a semicolon or a comma.
        QTest::newRow("two separators") << "a;;=1,,-2" << QByteArray("\"a;;'=1,,'-2\"");
        QTest::newRow("semicolon alone") << "a;b" << QByteArray("\"a;b\"");
        QTest::newRow("tab alone") << "a\tb" << QByteArray("\"a\tb\"");
        // Quotes inside a field are doubled and the field is wrapped in quotes.
        QTest::newRow("quote") << "PH \"7\"" << QByteArray("\"PH \"\"7\"\"\"");
        // A leading tab is itself guarded, and the field is quoted because the tab counts as a
        // separator.
        QTest::newRow("leading tab") << "\tx" << QByteArray("\"'\tx\"");
        // Leading or trailing spaces alone are enough to quote the field.
        QTest::newRow("surrounding spaces") << " a " << QByteArray("\" a \"");
        // A minus in the middle of a word is no formula start; non-ASCII text comes out as UTF-8.
        QTest::newRow("minus inside a word") << "Ø12 µ-Ventil" << QString("Ø12 µ-Ventil").toUtf8();
    }
    void text_isQuotedAndGuardedAtEverySeparator()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, field);
        QCOMPARE(ResultCsv::text(value), field);
    }

    void number_usesTheFormatsDecimalSign_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("own"); // for the locale's spreadsheets, or portable
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("separator");
        // The portable format keeps a dot and a comma separator whatever the locale.
        QTest::newRow("portable in German") << "de_DE" << false << -27.25 << QByteArray("-27.25") << ',';
        // The German format uses a decimal comma, so the separator becomes a semicolon.
        QTest::newRow("German spreadsheets") << "de_DE" << true << -27.25 << QByteArray("-27,25") << ';';
        // An English locale keeps the dot but still gets the semicolon separator.
        QTest::newRow("English spreadsheets") << "en_US" << true << 30.5 << QByteArray("30.5") << ';';
        // NaN is written as an empty field.
        QTest::newRow("no value") << "de_DE" << true << qQNaN() << QByteArray() << ';';
    }
    void number_usesTheFormatsDecimalSign()
    {
        QFETCH(QString, locale);
        QFETCH(bool, own);
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QFETCH(char, separator);
        const CsvFormat format = own ? CsvFormat::forLocale(QLocale(locale)) : CsvFormat::portable();
        QCOMPARE(ResultCsv::number(value, format), text);
        QCOMPARE(format.separator, separator);
        // The header begins with the id and time columns, joined by the same separator.
        QVERIFY(ResultCsv::header(format).startsWith(QByteArray("id") + separator + "time" + separator));
    }

    void localePrefersOwn_whereTheDecimalSignIsAComma()
    {
        // Locales with a decimal comma (German, French) prefer their own format; en_GB does not.
        QVERIFY(CsvFormat::localePrefersOwn(QLocale(QStringLiteral("de_DE"))));
        QVERIFY(CsvFormat::localePrefersOwn(QLocale(QStringLiteral("fr_FR"))));
        QVERIFY(!CsvFormat::localePrefersOwn(QLocale(QStringLiteral("en_GB"))));
    }

    // The hour that repeats when daylight saving ends: two runs an hour apart
    // show the same clock time and differ in their offset.
    void localTime_carriesTheOffset()
    {
        // The old TZ is saved so it can be put back at the end; isNull tells an unset variable
        // from an empty one.
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library read TZ again; without it the new zone would not take effect
        // within the process.
        tzset();
        // Clocks in Berlin go back at 01:00 UTC that day: 00:30:05 UTC is 02:30:05 at +02:00, and
        // an hour later is 02:30:05 again at +01:00.
        const QDateTime first(QDate(2026, 10, 25), QTime(0, 30, 5), Qt::UTC);
        QCOMPARE(ResultCsv::localTime(first), QStringLiteral("2026-10-25 02:30:05 +02:00"));
        QCOMPARE(ResultCsv::localTime(first.addSecs(3600)), QStringLiteral("2026-10-25 02:30:05 +01:00"));
        qputenv("TZ", "America/St_Johns");
        tzset();
        // Newfoundland's half-hour offset: 12:00 UTC is 08:30 at -03:30, so the minutes of the
        // offset are kept.
        QCOMPARE(ResultCsv::localTime(QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC)),
            QStringLiteral("2026-01-05 08:30:00 -03:30"));
        // Puts back TZ as it was, unset or not, so later tests see the original zone.
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
        tzset();
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ResultCsvTest)
#include "resultcsvtest.moc"
