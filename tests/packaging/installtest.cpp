/*
 * Installs the build with cmake into a staging folder once, in initTestCase, then checks the
 * installed tree and runs the installed programs as child processes. Each run gets a fresh
 * temporary home through homeEnvironment, so every test starts with empty data and configuration
 * folders. run collects the exit code and both output streams. Most checks read tagged lines such
 * as "template: " that the tester prints with --list-templates-and-quit, using lines to strip the
 * tags. prefix is empty until initTestCase sets it, and bin builds every program path from it.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// An install into a staging folder, and the installed programs run from there
// with a home folder of their own: the shipped files are where an installed
// tester looks for them, the first start seeds the user's data folder, a second
// start hands its record over, and bad surroundings do not stop the program.
class InstallTest : public QObject
{
    Q_OBJECT
private:
    // Holds the staged install for the whole test case; prefix is the /usr folder below it.
    QTemporaryDir stage;
    QString prefix;

    // The outcome of one child run. exitCode stays -1 when the process times out or does not exit
    // normally.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // A home of its own: data, configuration and runtime folders below `home`.
    static QProcessEnvironment homeEnvironment(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        // No system-wide installation may stand in for the staged one.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/nowhere"));
        // offscreen lets a GUI start without a display, and LC_ALL=C keeps the output in English
        // unless a test sets another locale.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("KVR_EXTRA_PORTS"));
        // Qt expects the runtime folder to exist and to be accessible to its owner only, hence the
        // owner-only permissions.
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return env;
    }

    static Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Run result;
        // After 30 s the child is killed, and the result keeps its -1 exit code and empty output,
        // so the caller's checks fail rather than hang.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QString bin(const QString &name) const { return prefix + QStringLiteral("/bin/") + name; }

    // Keeps the text after the tag from every line that starts with it; for example, "template:
    // blank" under the tag "template: " yields "blank".
    static QStringList lines(const QString &text, const QString &tag)
    {
        QStringList found;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(tag))
                found.append(line.mid(tag.size()));
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(stage.isValid());
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR moves the /usr prefix under the staging folder, so nothing is written to the
        // real system. Output and errors are merged so a failed install prints its whole log.
        env.insert(QStringLiteral("DESTDIR"), stage.path());
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(KVR_BUILD_DIR), QStringLiteral("--prefix"),
                QStringLiteral("/usr") });
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        prefix = stage.path() + QStringLiteral("/usr");
    }

    void install_holdsEveryFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        // The three programs must be executable. Each data file row must be a non-empty regular
        // file without the executable bit.
        for (const char *program : { "tester", "Telvo", "kvr-sim" })
            QTest::newRow(program) << QStringLiteral("bin/%1").arg(QLatin1String(program)) << true;
        const char *files[] = { "share/tester/config.ini", "share/tester/templates/Valve V20.tp",
            "share/tester/templates/Pump housing.tp", "share/tester/templates/Manifold M4.tp",
            "share/tester/templates/valve-v20.png", "share/tester/templates/blank.png",
            "share/tester/templates/undefined.png", "share/applications/kvr-tester.desktop",
            "share/applications/kvr-telvo.desktop", "share/mime/packages/kvr-tester.xml",
            "share/icons/hicolor/scalable/apps/kvr-tester.svg",
            "share/icons/hicolor/256x256/apps/kvr-tester.png", "lib/udev/rules.d/70-kvr-instrument.rules",
            "share/man/man1/tester.1.gz", "share/man/man1/Telvo.1.gz", "share/man/man1/kvr-sim.1.gz",
            "share/doc/kvr-tester/copyright", "share/doc/kvr-tester/changelog.gz" };
        for (const char *file : files)
            QTest::newRow(file) << QString::fromLatin1(file) << false;
    }
    void install_holdsEveryFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(prefix + QLatin1Char('/') + path);
        QVERIFY2(info.isFile(), qPrintable(path));
        QVERIFY(info.size() > 0);
        QCOMPARE(info.isExecutable(), executable);
    }

    void udevRule_givesTheSeatUserTheAdapter()
    {
        QFile rule(prefix + QStringLiteral("/lib/udev/rules.d/70-kvr-instrument.rules"));
        QVERIFY(rule.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(rule.readAll());
        // The rule must hold this exact matching text, tagged uaccess.
        QVERIFY(text.contains(
            QStringLiteral("ATTRS{idVendor}==\"1a86\", ATTRS{idProduct}==\"5523\", TAG+=\"uaccess\"")));
    }

    void installedTester_seedsTheDataFolder_andListsTheExamples()
    {
        QTemporaryDir home;
        const Run first = run(bin(QStringLiteral("tester")), { QStringLiteral("--list-templates-and-quit") },
            homeEnvironment(home.path()));
        QCOMPARE(first.exitCode, 0);
        const QString data = home.path() + QStringLiteral("/data/tester");
        // The single data line names the seeded folder below XDG_DATA_HOME. Templates come back in
        // this order with blank last, alongside two units and no problems.
        QCOMPARE(lines(first.out, QStringLiteral("data: ")), QStringList { data });
        QCOMPARE(lines(first.out, QStringLiteral("template: ")),
            (QStringList { QStringLiteral("Manifold M4"), QStringLiteral("Pump housing"),
                QStringLiteral("Valve V20"), QStringLiteral("blank") }));
        QCOMPARE(lines(first.out, QStringLiteral("unit: ")).size(), 2);
        QVERIFY(lines(first.out, QStringLiteral("problem: ")).isEmpty());
        QVERIFY(QFileInfo(data + QStringLiteral("/config.ini")).isFile());
        QVERIFY(QFileInfo(data + QStringLiteral("/templates/Valve V20.tp")).isFile());
        QVERIFY(QFileInfo(data + QStringLiteral("/config.ini")).isWritable());
        // The log file of the run, with the line that says where the files are.
        QFile log(data + QStringLiteral("/log/tester.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("templates and unit configuration in " + data.toUtf8()));

        // A template the user deleted stays deleted on the next start.
        QVERIFY(QFile::remove(data + QStringLiteral("/templates/Pump housing.tp")));
        const Run second = run(bin(QStringLiteral("tester")), { QStringLiteral("--list-templates-and-quit") },
            homeEnvironment(home.path()));
        QCOMPARE(lines(second.out, QStringLiteral("template: ")),
            (QStringList {
                QStringLiteral("Manifold M4"), QStringLiteral("Valve V20"), QStringLiteral("blank") }));
    }

    void installedTester_survivesBadSurroundings_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("problem"); // start of the reported problem, empty for none
        QTest::addColumn<int>("units");
        QTest::newRow("data folder is a file")
            << QStringLiteral("file") << QStringLiteral("Could not write ") << 2;
        QTest::newRow("damaged shipped config.ini")
            << QStringLiteral("damaged") << QStringLiteral("The unit configuration ") << 0;
        QTest::newRow("locale without translation") << QStringLiteral("french") << QString() << 2;
    }
    void installedTester_survivesBadSurroundings()
    {
        QFETCH(QString, situation);
        QFETCH(QString, problem);
        QFETCH(int, units);
        QTemporaryDir home;
        QProcessEnvironment env = homeEnvironment(home.path());
        const QString shippedConfig = prefix + QStringLiteral("/share/tester/config.ini");
        QByteArray original;
        // Each situation changes one thing: a regular file where the data folders would go, a
        // damaged shipped config.ini in the staging tree, or a French locale.
        if (situation == QLatin1String("file")) {
            // Nothing can be written below a regular file, whoever runs the test.
            QFile blocker(home.path() + QStringLiteral("/data"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (situation == QLatin1String("damaged")) {
            QFile config(shippedConfig);
            QVERIFY(config.open(QIODevice::ReadWrite));
            // The shipped file's bytes are kept and the file is rewritten in place. It is restored
            // right after the run and before any check, so a failing check cannot leave the staged
            // install damaged for later tests.
            original = config.readAll();
            config.resize(0);
            config.write("[DefaultUnits\nunits=kPa,psi\n");
        } else {
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
        }
        const Run r
            = run(bin(QStringLiteral("tester")), { QStringLiteral("--list-templates-and-quit") }, env);
        // Restores only when something was read, which only the damaged row does.
        if (!original.isEmpty()) {
            QFile config(shippedConfig);
            QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
            config.write(original);
        }
        QCOMPARE(r.exitCode, 0);
        const QStringList problems = lines(r.out, QStringLiteral("problem: "));
        if (problem.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.first()));
        }
        // The examples are listed in every case, with the English blank entry.
        QCOMPARE(lines(r.out, QStringLiteral("template: ")).size(), 4);
        QVERIFY(lines(r.out, QStringLiteral("template: ")).contains(QStringLiteral("blank")));
        // A damaged configuration offers no units, while the other rows offer the two shipped
        // ones. Only the file row must also report on standard error that logging fell back.
        QCOMPARE(lines(r.out, QStringLiteral("unit: ")).size(), units);
        if (situation == QLatin1String("file"))
            QVERIFY(r.err.contains(QStringLiteral("logging to standard error only")));
    }

    void germanLocale_translatesTheScreens()
    {
        QTemporaryDir home;
        QProcessEnvironment env = homeEnvironment(home.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        const Run r
            = run(bin(QStringLiteral("tester")), { QStringLiteral("--list-templates-and-quit") }, env);
        QCOMPARE(r.exitCode, 0);
        const QStringList templates = lines(r.out, QStringLiteral("template: "));
        QCOMPARE(templates.size(), 4);
        // Under German the blank entry is translated, and it ends the list.
        QCOMPARE(templates.last(), QStringLiteral("leer"));
        const Run help = run(bin(QStringLiteral("tester")), { QStringLiteral("--help") }, env);
        QVERIFY2(help.out.contains(QStringLiteral("Dichtheitsprüfung")), qPrintable(help.out));
    }

    void version_isTheProjectVersion_withoutADisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("tester") << QStringLiteral("tester");
        QTest::newRow("Telvo") << QStringLiteral("Telvo");
    }
    void version_isTheProjectVersion_withoutADisplay()
    {
        QFETCH(QString, program);
        QTemporaryDir home;
        QProcessEnvironment env = homeEnvironment(home.path());
        // A QApplication would abort here: no display to connect to.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const Run version = run(bin(program), { QStringLiteral("--version") }, env);
        QCOMPARE(version.exitCode, 0);
        // Standard output must be exactly the program name, a space, the project version from the
        // build and a newline.
        QCOMPARE(version.out, program + QStringLiteral(" " KVR_PROJECT_VERSION "\n"));
        const Run help = run(bin(program), { QStringLiteral("--help") }, env);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QStringLiteral("--version")));
        const Run wrong = run(bin(program), { QStringLiteral("--no-such-option") }, env);
        QVERIFY(wrong.exitCode != 0);
    }

    // What an operator reads about Telvo: what a .fwx is, and every exit code batch mode has.
    void installedTelvo_helpAndManualPage_explainImagesAndEveryExitCode()
    {
        QTemporaryDir home;
        const Run help
            = run(bin(QStringLiteral("Telvo")), { QStringLiteral("--help") }, homeEnvironment(home.path()));
        QCOMPARE(help.exitCode, 0);
        QProcess unzip;
        unzip.start(QStringLiteral("gzip"),
            { QStringLiteral("-dc"), prefix + QStringLiteral("/share/man/man1/Telvo.1.gz") });
        QVERIFY(unzip.waitForFinished(10000) && unzip.exitCode() == 0);
        const QString page = QString::fromUtf8(unzip.readAllStandardOutput());

        // Only the text after "Exit codes:" in --help is searched. In the page, only the EXIT
        // STATUS section up to the next section header is searched.
        const QString helpCodes = help.out.section(QStringLiteral("Exit codes:"), 1);
        const QString pageCodes
            = page.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral(".SH"), 0, 0);
        for (int code : { 0, 1, 2, 3, 4, 64 }) {
            // The code must follow the start, whitespace or a comma, and be followed by a space,
            // so 4 is not found inside "64 ".
            QVERIFY2(helpCodes.contains(QRegularExpression(QStringLiteral("(^|[\\s,])%1 ").arg(code))),
                qPrintable(QStringLiteral("--help leaves out %1:\n%2").arg(code).arg(help.out)));
            // The page must give each code on its own .B line.
            QVERIFY2(pageCodes.contains(QStringLiteral("\n.B %1\n").arg(code)),
                qPrintable(QStringLiteral("the manual page leaves out %1:\n%2").arg(code).arg(pageCodes)));
        }
        const QString where = QStringLiteral("the instrument's maker");
        QVERIFY2(help.out.simplified().contains(where), qPrintable(help.out));
        QVERIFY2(page.simplified().contains(where), qPrintable(page));
    }

    void installedTelvo_batchRun_isInItsLogFile()
    {
        QTemporaryDir home;
        const QString image = home.path() + QStringLiteral("/missing.fwx");
        const Run r = run(
            bin(QStringLiteral("Telvo")), { QStringLiteral("--batch"), image }, homeEnvironment(home.path()));
        // A missing image must end batch mode with exit code 1 and log the read failure below
        // XDG_DATA_HOME.
        QCOMPARE(r.exitCode, 1);
        QFile log(home.path() + QStringLiteral("/data/Telvo/log/Telvo.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QStringLiteral(" I output: Cannot read ") + image), qPrintable(text));
    }

    void secondStart_withRecord_opensItInTheRunningCopy()
    {
        QTemporaryDir home;
        const QProcessEnvironment env = homeEnvironment(home.path());
        QProcess first;
        first.setProcessEnvironment(env);
        // The first copy keeps running in the background while a second start with a record is
        // made.
        first.start(bin(QStringLiteral("tester")), QStringList());
        QVERIFY(first.waitForStarted());
        const QString log = home.path() + QStringLiteral("/data/tester/log/tester.log");
        const auto logText = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // Up once the window is built: the data folder line is logged before it.
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains(QStringLiteral("templates and unit configuration in")), 10000);
        QTest::qWait(300);

        const QString record = QStringLiteral(KVR_TEST_DATA "/records/fixed.kvr");
        const Run second = run(bin(QStringLiteral("tester")), { record }, env);
        QCOMPARE(second.exitCode, 0);
        // The second start must exit 0 without writing this text to standard error. The log line
        // and the lastOpenFilePath setting then show that the record reached the running copy.
        QVERIFY(!second.err.contains(QStringLiteral("has been power on")));
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains(QStringLiteral("record handed over by a second start: ") + record), 10000);
        // The running copy opened it: the path is now its last opened file.
        const QString settingsFile = home.path() + QStringLiteral("/config/Unknown Organization/tester.conf");
        const auto lastOpened = [&settingsFile] {
            return QSettings(settingsFile, QSettings::IniFormat)
                .value(QStringLiteral("lastOpenFilePath"))
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastOpened(), record, 10000);
        // The first copy must still be running at this point; it is then killed and waited for.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "installtest.moc"
