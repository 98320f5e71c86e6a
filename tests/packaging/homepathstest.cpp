/*
 * Tests HomePaths::choose, which takes a program folder, a shipped folder and a user data folder.
 * It returns a Choice holding the base folder to use, whether this call seeded the data folder,
 * and a list of problem texts. Each test builds its folders in fresh temporary directories, lays
 * out a shipped folder with makeShipped, and checks one case: a program folder holding files,
 * first and later installed starts, an unwritable data folder, or a damaged unit configuration.
 */
#include "homepaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Where the templates and the unit configuration come from: beside the program
// in a build folder, else the user's data folder seeded from the shipped copies.
class HomePathsTest : public QObject
{
    Q_OBJECT
private:
    // Creates any missing parent folders, then writes the bytes, replacing what the file held; a
    // failed open fails the running test.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A shipped folder like the installed share/tester.
    static void makeShipped(const QString &dir)
    {
        // The shipped configuration offers one unit. blank.png is left writable, while the
        // configuration and one template get read-only permissions below.
        write(dir + QStringLiteral("/config.ini"),
            "[DefaultUnits]\nunits=kPa\ncurrent-unit=kPa\n[kPa]\nRate=1\n");
        write(dir + QStringLiteral("/templates/Valve V20.tp"), "<Kelvane/>");
        write(dir + QStringLiteral("/templates/blank.png"), "png");
        // Installed files are read-only.
        for (const QString &f : { QStringLiteral("/config.ini"), QStringLiteral("/templates/Valve V20.tp") })
            QFile::setPermissions(
                dir + f, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

private slots:
    void programFolderWithFiles_isUsedAsItIs_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::newRow("config.ini") << QStringLiteral("config.ini");
        QTest::newRow("templates") << QStringLiteral("templates/");
    }
    void programFolderWithFiles_isUsedAsItIs()
    {
        QFETCH(QString, beside);
        QTemporaryDir program, shipped, home;
        makeShipped(shipped.path());
        // A trailing slash in the row means an empty templates folder is made; otherwise a
        // config.ini offering psi is written. Either one alone makes the program folder the base.
        if (beside.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(program.path()).mkdir(beside));
        else
            write(program.filePath(beside), "[DefaultUnits]\nunits=psi\n");
        const QString user = home.filePath(QStringLiteral("data/tester"));
        const HomePaths::Choice choice = HomePaths::choose(program.path(), shipped.path(), user);
        QCOMPARE(choice.base, program.path());
        QVERIFY(!choice.seeded);
        QVERIFY(choice.problems.isEmpty());
        QVERIFY(!QFileInfo::exists(user)); // nothing written for a build-folder run
    }

    void installedFirstStart_seedsTheDataFolder_laterStartsKeepTheUsersChanges()
    {
        QTemporaryDir program, shipped, home;
        makeShipped(shipped.path());
        const QString user = home.filePath(QStringLiteral("data/tester"));

        // The first call on an empty home copies the shipped tree into the user folder and reports
        // seeded. The copies get owner write permission although config.ini was shipped read-only.
        HomePaths::Choice choice = HomePaths::choose(program.path(), shipped.path(), user);
        QCOMPARE(choice.base, user);
        QVERIFY(choice.seeded);
        QVERIFY(choice.problems.isEmpty());
        QVERIFY(QFileInfo::exists(user + QStringLiteral("/templates/Valve V20.tp")));
        QVERIFY(QFileInfo::exists(user + QStringLiteral("/templates/blank.png")));
        // The copies are the user's: writable although the shipped files are not.
        QVERIFY(QFile::permissions(user + QStringLiteral("/config.ini")) & QFileDevice::WriteOwner);
        // The user then changes the current unit and deletes one template. The second call must
        // not seed again, so both the deletion and the psi setting survive.
        QSettings(user + QStringLiteral("/config.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("DefaultUnits/current-unit"), QStringLiteral("psi"));
        QVERIFY(QFile::remove(user + QStringLiteral("/templates/Valve V20.tp")));

        choice = HomePaths::choose(program.path(), shipped.path(), user);
        QCOMPARE(choice.base, user);
        QVERIFY(!choice.seeded);
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/templates/Valve V20.tp")));
        QCOMPARE(QSettings(user + QStringLiteral("/config.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("DefaultUnits/current-unit"))
                     .toString(),
            QStringLiteral("psi"));
    }

    void unwritableDataFolder_fallsBackToTheShippedFiles_andSaysWhat_data()
    {
        QTest::addColumn<QString>("blocked"); // made a regular file, so nothing can be written below it
        QTest::newRow("data folder is a file") << QStringLiteral("data/tester");
        QTest::newRow("parent is a file") << QStringLiteral("data");
        QTest::newRow("templates folder is a file") << QStringLiteral("data/tester/templates");
    }
    void unwritableDataFolder_fallsBackToTheShippedFiles_andSaysWhat()
    {
        QFETCH(QString, blocked);
        QTemporaryDir program, shipped, home;
        makeShipped(shipped.path());
        // The blocking regular file sits at the data folder, at its parent, or at its templates
        // folder. Each leaves choose unable to write, so it falls back to the shipped folder with
        // one problem naming the blocking path in native separators.
        write(home.filePath(blocked), "not a folder");
        const HomePaths::Choice choice
            = HomePaths::choose(program.path(), shipped.path(), home.filePath(QStringLiteral("data/tester")));
        QCOMPARE(choice.base, shipped.path());
        QCOMPARE(choice.problems.size(), 1);
        QVERIFY2(choice.problems.first().startsWith(QStringLiteral("Could not write ")),
            qPrintable(choice.problems.first()));
        QVERIFY(choice.problems.first().contains(QDir::toNativeSeparators(home.filePath(blocked))));
    }

    void damagedConfiguration_isReported()
    {
        QTemporaryDir program, shipped, home;
        makeShipped(shipped.path());
        // The shipped config.ini is made owner-writable first, because makeShipped left it
        // read-only and write opens it for writing. The new text lacks the closing bracket of its
        // first section header.
        QFile::setPermissions(
            shipped.filePath(QStringLiteral("config.ini")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(shipped.filePath(QStringLiteral("config.ini")), "[DefaultUnits\nunits=kPa\n");
        const HomePaths::Choice choice
            = HomePaths::choose(program.path(), shipped.path(), home.filePath(QStringLiteral("tester")));
        // Exactly one problem is expected, the one about the damaged configuration.
        QCOMPARE(choice.problems.size(), 1);
        QVERIFY(choice.problems.first().contains(QStringLiteral("is damaged; no units are offered")));
    }
};

QTEST_GUILESS_MAIN(HomePathsTest)
#include "homepathstest.moc"
