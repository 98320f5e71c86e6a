/*
 * Checks the packaging of the build tree with external tools. run starts a program with its output
 * channels merged and collects the exit code and text; haveTools decides whether a test can go
 * ahead or must skip because a tool is not on PATH. The desktop entries are validated, and the
 * MIME description is compiled into a temporary database and searched. The package test builds a
 * .deb with cpack and checks its files and fields. It then runs its maintainer scripts under a
 * failing and an absent udevadm, and fails on any lintian error.
 */
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The Debian package built from this tree with cpack: what it holds, what it
// depends on, that its scripts tolerate a machine without a running udev, and
// that lintian finds no error in it. Also the desktop entries and file types.
class PackageTest : public QObject
{
    Q_OBJECT
private:
    // exitCode stays -1 when the program could not start, timed out or crashed; out is empty
    // unless the program ran to an end.
    struct Run {
        int exitCode = -1;
        QString out;
    };

    static Run run(const QString &program, const QStringList &arguments, const QString &dir = QString())
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!dir.isEmpty())
            process.setWorkingDirectory(dir);
        process.start(program, arguments);
        Run result;
        // Waits up to 240 seconds; a child that does not start or does not finish is killed and
        // reported with exit code -1 and no output.
        if (!process.waitForStarted() || !process.waitForFinished(240000)) {
            process.kill();
            return result;
        }
        // After a crash the exit code carries no meaning, so -1 is reported and a test expecting 0
        // fails.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAll());
        return result;
    }

    // Skips the test, naming the tools that are missing.
    static bool haveTools(const QStringList &tools, QString *missing)
    {
        // Gathers each tool that findExecutable cannot locate on PATH and joins them with commas
        // for the skip message, for example "dpkg-deb, lintian" when those two are absent; returns
        // true only when none is missing.
        QStringList absent;
        for (const QString &tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                absent.append(tool);
        *missing = absent.join(QStringLiteral(", "));
        return absent.isEmpty();
    }

private slots:
    void desktopEntry_validates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tester") << QStringLiteral("kvr-tester.desktop");
        QTest::newRow("Telvo") << QStringLiteral("kvr-telvo.desktop");
    }
    void desktopEntry_validates()
    {
        QFETCH(QString, file);
        QString missing;
        if (!haveTools({ QStringLiteral("desktop-file-validate") }, &missing))
            QSKIP(qPrintable(
                QStringLiteral("not installed: %1 (scripts/setup-deps.sh installs it)").arg(missing)));
        const Run r
            = run(QStringLiteral("desktop-file-validate"), { QStringLiteral(KVR_PACKAGING_DIR "/") + file });
        // Passes only with exit code 0 and no output at all, so warnings or hints from the
        // validator also fail the row.
        QVERIFY2(r.exitCode == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
    }

    void fileTypes_openInTheirPrograms()
    {
        QString missing;
        if (!haveTools({ QStringLiteral("update-mime-database") }, &missing))
            QSKIP(qPrintable(QStringLiteral("not installed: %1").arg(missing)));
        QTemporaryDir mime;
        QVERIFY(QDir(mime.path()).mkdir(QStringLiteral("packages")));
        QVERIFY(QFile::copy(QStringLiteral(KVR_PACKAGING_DIR "/kvr-tester.xml"),
            mime.filePath(QStringLiteral("packages/kvr-tester.xml"))));
        const Run r = run(QStringLiteral("update-mime-database"), { mime.path() });
        // "rror" matches both Error and error in the merged output.
        QVERIFY2(r.exitCode == 0 && !r.out.contains(QStringLiteral("rror")), qPrintable(r.out));
        QFile globs(mime.filePath(QStringLiteral("globs2")));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(globs.readAll());
        // globs2 lines take the form weight:type:pattern, so a type between colons followed by its
        // glob matches one whole mapping.
        QVERIFY(text.contains(QStringLiteral(":application/x-kvr-record:*.kvr")));
        QVERIFY(text.contains(QStringLiteral(":application/x-kvr-binary-record:*.kpa")));
        QVERIFY(text.contains(QStringLiteral(":application/x-kvr-firmware:*.fwx")));
        // Each desktop entry claims the types of its program and opens the file given (%f).
        for (const auto &entry :
            { qMakePair(QStringLiteral("kvr-tester.desktop"),
                  QStringLiteral("application/x-kvr-record;application/x-kvr-binary-record;")),
                qMakePair(
                    QStringLiteral("kvr-telvo.desktop"), QStringLiteral("application/x-kvr-firmware;")) }) {
            QFile file(QStringLiteral(KVR_PACKAGING_DIR "/") + entry.first);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString content = QString::fromUtf8(file.readAll());
            // The newlines on both sides make this a whole MimeType line with its final semicolon,
            // not the start of a longer list.
            QVERIFY2(content.contains(QStringLiteral("\nMimeType=") + entry.second + QLatin1Char('\n')),
                qPrintable(entry.first));
            // Some line must end in %f, the field code that hands a single file to the program.
            QVERIFY(content.contains(QStringLiteral(" %f\n")));
        }
    }

    void package_builds_installsItsFiles_andLintianFindsNoError()
    {
        QString missing;
        if (!haveTools(
                { QStringLiteral("dpkg-deb"), QStringLiteral("dpkg-shlibdeps"), QStringLiteral("lintian") },
                &missing))
            QSKIP(qPrintable(
                QStringLiteral("not installed: %1 (scripts/setup-deps.sh installs them)").arg(missing)));
        QTemporaryDir out;
        // Builds the package from the build tree's CPack configuration into a temporary folder; -G
        // DEB runs only the Debian generator.
        const Run pack = run(QStringLiteral(CPACK_COMMAND),
            { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(KVR_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path() });
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.out));
        const QStringList debs = QDir(out.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());
        // The name must begin with the package name, the project version and an underscore; the
        // architecture follows that underscore in Debian file names.
        QVERIFY(debs.first().startsWith(QStringLiteral("kvr-tester_" KVR_PROJECT_VERSION "_")));
        qInfo("package %s: %lld bytes", qPrintable(debs.first()), QFileInfo(deb).size());

        // dpkg-deb --contents lists entries with a leading ./, so each expected path is searched
        // for in that form.
        const Run contents = run(QStringLiteral("dpkg-deb"), { QStringLiteral("--contents"), deb });
        QCOMPARE(contents.exitCode, 0);
        for (const char *path :
            { "./usr/bin/tester", "./usr/bin/Telvo", "./usr/bin/kvr-sim", "./usr/share/tester/config.ini",
                "./usr/share/tester/templates/Valve V20.tp", "./usr/share/applications/kvr-tester.desktop",
                "./usr/share/applications/kvr-telvo.desktop", "./usr/share/mime/packages/kvr-tester.xml",
                "./usr/share/icons/hicolor/scalable/apps/kvr-tester.svg",
                "./usr/lib/udev/rules.d/70-kvr-instrument.rules", "./usr/share/doc/kvr-tester/copyright" })
            QVERIFY2(contents.out.contains(QLatin1String(path)), path);

        // Dependencies come from the binaries, and the SQL driver plugin the results need.
        const auto packages = [&deb](const QString &field) {
            QStringList names;
            const Run r = run(QStringLiteral("dpkg-deb"), { QStringLiteral("--field"), deb, field });
            // A control field is a comma-separated list; each entry is trimmed and cut at its
            // first space, so a version constraint in parentheses after a package name is dropped.
            for (const QString &entry : r.out.split(QLatin1Char(','), Qt::SkipEmptyParts))
                names.append(entry.trimmed().section(QLatin1Char(' '), 0, 0));
            return names;
        };
        // The Qt libraries and libc6 must be among the dependencies, together with the SQLite
        // driver package.
        const QStringList depends = packages(QStringLiteral("Depends"));
        for (const char *package :
            { "libqt5widgets5", "libqt5serialport5", "libqt5charts5", "libc6", "libqt5sql5-sqlite" })
            QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(depends.join(", ")));
        const QStringList recommends = packages(QStringLiteral("Recommends"));
        QVERIFY2(recommends.contains(QStringLiteral("libqt5sql5-psql")), qPrintable(recommends.join(", ")));
        QVERIFY(!depends.contains(QStringLiteral("libqt5sql5-psql"))); // a results server is optional

        // The maintainer scripts end well on a machine whose udev daemon does not
        // run (udevadm fails, as in a container or chroot) and on one without udevadm.
        QTemporaryDir control;
        // The maintainer scripts are unpacked into a temporary folder so they can be run directly
        // with /bin/sh.
        QCOMPARE(
            run(QStringLiteral("dpkg-deb"), { QStringLiteral("--control"), deb, control.path() }).exitCode,
            0);
        QTemporaryDir fakeBin;
        QFile udevadm(fakeBin.filePath(QStringLiteral("udevadm")));
        QVERIFY(udevadm.open(QIODevice::WriteOnly));
        // Behaves like udevadm on a machine whose udev daemon is not running: prints a reload
        // error to stderr and exits with 1.
        udevadm.write(
            "#!/bin/sh\necho \"Failed to send reload request: No such file or directory\" >&2\nexit 1\n");
        udevadm.close();
        // Without the owner execute bit, the scripts could not run it through PATH.
        udevadm.setPermissions(udevadm.permissions() | QFileDevice::ExeOwner);
        const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
        // The first PATH puts the fake folder ahead of the real one, so it shadows any installed
        // udevadm. The second, /nonexistent, leaves no command findable by name at all.
        for (const QString &searchPath :
            { fakeBin.path() + QLatin1Char(':') + path, QStringLiteral("/nonexistent") }) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PATH"), searchPath);
            for (const auto &script : { qMakePair(QStringLiteral("postinst"), QStringLiteral("configure")),
                     qMakePair(QStringLiteral("postrm"), QStringLiteral("remove")),
                     qMakePair(QStringLiteral("postrm"), QStringLiteral("purge")) }) {
                QProcess sh;
                sh.setProcessEnvironment(env);
                sh.setProcessChannelMode(QProcess::MergedChannels);
                // /bin/sh is given by absolute path, so the changed PATH affects only the commands
                // the scripts call; the second argument is the action dpkg would pass.
                sh.start(QStringLiteral("/bin/sh"), { control.filePath(script.first), script.second });
                // Each of the three script runs must end within 30 seconds with exit code 0, under
                // both PATH values.
                QVERIFY(sh.waitForFinished(30000));
                QVERIFY2(sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0,
                    qPrintable(script.first + QLatin1Char(' ') + script.second + QStringLiteral(": ")
                        + sh.readAll()));
            }
        }

        // --no-tag-display-limit keeps lintian from hiding repeated tags, so every error line is
        // seen.
        const Run lint = run(QStringLiteral("lintian"), { QStringLiteral("--no-tag-display-limit"), deb });
        QStringList errors;
        // A line starting with E: fails the test; a line starting with W: is only printed, so
        // warnings are tolerated.
        for (const QString &line : lint.out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("E: ")))
                errors.append(line);
            else if (line.startsWith(QStringLiteral("W: ")))
                qInfo("%s", qPrintable(line));
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "packagetest.moc"
