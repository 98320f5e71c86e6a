/*
 * Tests the log file installed by LogFile: messages sent through qDebug and qWarning land in a
 * named file with a timestamp, a type letter and a category. Four writers at once stay within a
 * size bound spread over a fixed number of rotated files. A folder that cannot be created makes
 * install fail while logging goes on. Each test installs its own log in a temporary folder, and
 * LogFile::uninstall runs before the files are read; cleanup uninstalls again, so a test that
 * stops early leaves no handler for the next one.
 */
#include "logfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The log file: lines are copied with a timestamp, rotation keeps the bound,
// and a folder that cannot be written leaves logging on standard error.
class LogFileTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test and data row, including one that failed before reaching its own
    // uninstall call.
    void cleanup() { LogFile::uninstall(); }

    void lines_areTimestampedWithTypeAndCategory()
    {
        QTemporaryDir dir;
        QVERIFY(LogFile::install(dir.path(), QStringLiteral("prog")));
        QCOMPARE(LogFile::filePath(), dir.filePath(QStringLiteral("prog.log")));
        qDebug() << "first line";
        qWarning("second %d", 2);
        // Uninstall first, so the file is read only after logging to it has stopped.
        LogFile::uninstall();
        QFile file(dir.filePath(QStringLiteral("prog.log")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // A date and time with milliseconds, then D or W for the message type, then the category;
        // a message sent without a category appears under default.
        const QRegularExpression shape(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ([DW]) default: (.*)$"));
        const auto first = shape.match(lines.at(0));
        const auto second = shape.match(lines.at(1));
        QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
        QVERIFY2(second.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(first.captured(1), QStringLiteral("D"));
        QCOMPARE(first.captured(2), QStringLiteral("first line"));
        QCOMPARE(second.captured(1), QStringLiteral("W"));
        QCOMPARE(second.captured(2), QStringLiteral("second 2"));
    }

    // Rows vary how many files rotation keeps; with 5000-character lines, each line alone is
    // longer than the 4096-byte bound.
    void rotation_keepsTheBound_andTheNewestLines_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("lineLength");
        QTest::newRow("two files") << 2 << 100;
        QTest::newRow("three files") << 3 << 100;
        QTest::newRow("one file") << 1 << 100;
        QTest::newRow("lines longer than a file") << 2 << 5000;
    }
    void rotation_keepsTheBound_andTheNewestLines()
    {
        QFETCH(int, files);
        QFETCH(int, lineLength);
        // Four writers send 200 lines each, so 800 lines of more than 100 characters, about 80 KB,
        // far beyond 4096 bytes times three files; rotation must happen many times in every row.
        const qint64 maxBytes = 4096;
        QTemporaryDir dir;
        QVERIFY(LogFile::install(dir.path(), QStringLiteral("prog"), maxBytes, files));
        // Four writers at once, as the link's and the fixture's threads do.
        const QString padding(lineLength, QLatin1Char('x'));
        QList<QThread *> writers;
        for (int w = 0; w < 4; ++w) {
            // padding is captured by reference; every thread is joined below, before padding goes
            // out of scope.
            writers.append(QThread::create([w, &padding] {
                for (int i = 0; i < 200; ++i)
                    qDebug().noquote() << QStringLiteral("w%1 n%2").arg(w).arg(i) << padding;
            }));
            writers.last()->start();
        }
        for (QThread *writer : writers) {
            QVERIFY(writer->wait(20000));
            delete writer;
        }
        // Sent after every writer has finished, so it must be the newest line and the end of the
        // current file.
        qDebug() << "last line";
        LogFile::uninstall();

        // Exactly the given number of files must remain, prog.log among them, and none may exceed
        // maxBytes.
        const QStringList present = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(present.size(), files);
        qint64 total = 0;
        for (const QString &name : present) {
            const qint64 size = QFileInfo(dir.filePath(name)).size();
            QVERIFY2(size <= maxBytes, qPrintable(QStringLiteral("%1: %2 bytes").arg(name).arg(size)));
            total += size;
        }
        QVERIFY(total <= maxBytes * files);
        QFile current(dir.filePath(QStringLiteral("prog.log")));
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QByteArray text = current.readAll();
        QVERIFY(text.endsWith("default: last line\n"));
        // Lines stay whole: every line starts with its timestamp.
        for (const QByteArray &line : text.split('\n'))
            QVERIFY(line.isEmpty()
                || QRegularExpression(QStringLiteral("^\\d{4}-")).match(QString::fromUtf8(line)).hasMatch());
    }

    void unwritableFolder_logsToStderrOnly()
    {
        QTemporaryDir dir;
        // A regular file where the folder should be: no folder can be made there.
        const QString blocker = dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // install must refuse a folder under a regular file and leave filePath empty.
        QVERIFY(!LogFile::install(blocker + QStringLiteral("/log"), QStringLiteral("prog")));
        QVERIFY(LogFile::filePath().isEmpty());
        // Logging after the failed install must not crash, and the blocker file must stay at zero
        // bytes, so nothing was written into it.
        qDebug() << "still alive";
        qWarning() << "and warning";
        QCOMPARE(QFileInfo(blocker).size(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(LogFileTest)
#include "logfiletest.moc"
