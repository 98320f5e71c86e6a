/*
 * Tests TemplateLookup::find, which takes a fixture name or a path plus a template folder and
 * returns a Found carrying the file name, the loaded content, an error text, ok() and a corrected
 * flag. Each test builds its folder in a QTemporaryDir through populate, so every lookup reads
 * real files from disk. The data-driven find rows cover name matching, case rules, duplicate
 * names, paths and refused files. unreadableFile removes read permission around two lookups.
 * valuesAsTheHomePageTakesThem checks that out-of-range parameters come back changed and flagged
 * as corrected.
 */
#include "templatelookup.h"
#include "templatefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// Finding a template without the home page: the lookup links no widgets, so
// this test runs on QCoreApplication alone.
class TemplateLookupTest : public QObject
{
    Q_OBJECT

private slots:
    // Supplies folder entries, a query, the expected file relative to the folder and an expected
    // error prefix for each row of find.
    void find_data();
    void find();
    // Uses setfsuid from sys/fsuid.h, which is Linux-only, so this test builds only there.
    void unreadableFile();
    void valuesAsTheHomePageTakesThem();

private:
    // Writes "file.tp=Stored name" entries into dir; a stored name of "!" makes
    // a file that is not a template, "dir:" a folder and "fifo:" a named pipe.
    static void populate(const QString &dir, const QStringList &entries);
};

void TemplateLookupTest::populate(const QString &dir, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // section('=', 0, 0) takes the text before the first '=' and section('=', 1) takes
        // everything after it, so "t.tp=Pump\tA" gives the file t.tp and the name "Pump\tA".
        const QString file = QDir(dir).filePath(entry.section('=', 0, 0));
        const QString name = entry.section('=', 1);
        if (name == "dir:") {
            // mkpath also creates parents; a file entry inside a folder such as "sub/x.tp" must
            // come after its "sub=dir:" entry, because entries are handled in order.
            QVERIFY(QDir().mkpath(file));
        } else if (name == "fifo:") {
            // A named pipe lets the rows check that a path which exists but is not a regular file
            // is refused rather than read.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (name == "!") {
            // Written by hand instead of through TemplateFile::write; the rows expect such a file
            // to be skipped by a name search and refused when given as a path.
            QFile raw(file);
            QVERIFY(raw.open(QIODevice::WriteOnly));
            raw.write("fixtureName=Pump\n");
        } else {
            // Every stored template gets the same in-range values, so find can check
            // pressureTarget against 30 and the "Tight" template needs no correction.
            TemplateContent content;
            content.fixtureName = name;
            content.params.pressureTarget = 30;
            content.params.pressureMin = 20;
            content.params.pressureHoldTime = 5;
            content.params.vacuumTarget = -30;
            content.params.vacuumMin = -20;
            content.params.vacuumHoldTime = 5;
            QVERIFY(TemplateFile::write(file, content));
        }
    }
}

// Errors are compared as prefixes, so a row may give only the start of a message, such as a name
// without the folder that follows it.
void TemplateLookupTest::find_data()
{
    // "@" stands for the template folder. An empty file column means an error
    // that starts with `error`.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");

    // Shared by several rows that need two distinct templates.
    const QStringList two { "Valve.tp=Valve", "Pump.tp=Pump" };
    QTest::newRow("name found") << two << "Pump"
                                << "Pump.tp"
                                << "";
    // "Pum" is only a prefix of "Pump", and a partial name is not accepted.
    QTest::newRow("name missing") << two << "Pum"
                                  << ""
                                  << "no template named \"Pum\" in @";
    // The lookup matches the fixture name stored inside the file, not the file's base name.
    QTest::newRow("listed name, not file name") << QStringList { "copy.tp=Pump" } << "Pump"
                                                << "copy.tp"
                                                << "";
    QTest::newRow("file name is not a listed name") << QStringList { "copy.tp=Pump" } << "copy"
                                                    << ""
                                                    << "no template named \"copy\"";
    // With no exact match, a single case-insensitive match is accepted.
    QTest::newRow("other case, as the list's filter") << two << "pUMP"
                                                      << "Pump.tp"
                                                      << "";
    // An exact-case match wins: "pump" picks b.tp even though a.tp also matches when case is
    // ignored.
    QTest::newRow("exact case first") << QStringList { "a.tp=PUMP", "b.tp=pump" } << "pump"
                                      << "b.tp"
                                      << "";
    // Two case-insensitive matches and no exact one give an error that lists both files.
    QTest::newRow("two in other cases") << QStringList { "a.tp=PUMP", "b.tp=Pump" } << "pump"
                                        << ""
                                        << "the name \"pump\" is ambiguous in @: a.tp, b.tp";
    // Both files store "Pump"; the one whose base name equals the fixture name is picked, even
    // though 0copy.tp sorts first.
    QTest::newRow("copied template: the saved file")
        << QStringList { "0copy.tp=Pump", "Pump.tp=Pump" } << "Pump"
        << "Pump.tp"
        << "";
    // Neither file is named after the fixture, so the duplicate name cannot be settled.
    QTest::newRow("copied twice, no saved file") << QStringList { "a.tp=Pump", "b.tp=Pump" } << "Pump"
                                                 << ""
                                                 << "the name \"Pump\" is ambiguous";
    // A stored name of "Blank" is refused in any case, here "BLANK".
    QTest::newRow("blank entry") << QStringList { "Blank.tp=Blank" } << "BLANK"
                                 << ""
                                 << "\"BLANK\" is the empty template";
    QTest::newRow("not a template, left out") << QStringList { "Pump.tp=!" } << "Pump"
                                              << ""
                                              << "no template named";
    // After '@' is replaced, the query is an absolute path and is opened directly.
    QTest::newRow("path") << two << "@/Valve.tp"
                          << "Valve.tp"
                          << "";
    // The suffix check ignores case, so V.TP is accepted.
    QTest::newRow("path, suffix in capitals") << QStringList { "V.TP=Valve" } << "@/V.TP"
                                              << "V.TP"
                                              << "";
    // A path into a subfolder is accepted, and the expected file name keeps the sub/ part.
    QTest::newRow("path outside the folder") << QStringList { "sub=dir:", "sub/x.tp=Valve" } << "@/sub/x.tp"
                                             << "sub/x.tp"
                                             << "";
    // When opening fails, the error names the path and then the system's reason.
    QTest::newRow("missing path") << two << "@/none.tp"
                                  << ""
                                  << "cannot read @/none.tp: No such file";
    // Paths are checked for being regular files before they are read, so folders and pipes fail
    // with the same message.
    QTest::newRow("directory given") << QStringList { "d.tp=dir:" } << "@/d.tp"
                                     << ""
                                     << "@/d.tp is not a regular file";
    QTest::newRow("pipe given") << QStringList { "p.tp=fifo:" } << "@/p.tp"
                                << ""
                                << "@/p.tp is not a regular file";
    QTest::newRow("path to a file that is no template") << QStringList { "n.tp=!" } << "@/n.tp"
                                                        << ""
                                                        << "@/n.tp is not a template: it names no fixture";
    // The error quotes the stored name as it is, with the tab included.
    QTest::newRow("name a save refuses") << QStringList { "t.tp=Pump\tA" } << "@/t.tp"
                                         << ""
                                         << "@/t.tp names its fixture \"Pump\tA\", which cannot be uploaded";
    // The same refusal applies when the file is reached by a name search.
    QTest::newRow("name a save refuses, found by name") << QStringList { "t.tp=.hidden" } << ".hidden"
                                                        << ""
                                                        << "@/t.tp names its fixture \".hidden\"";
    QTest::newRow("nothing asked") << two << ""
                                   << ""
                                   << "no template name given";
}

void TemplateLookupTest::find()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, query);
    QFETCH(QString, file);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    populate(dir.path(), entries);
    const QString root = QDir(dir.path()).absolutePath();

    // replace() edits the fetched copy in place, turning "@/x" into an absolute path under the
    // folder.
    const TemplateLookup::Found found = TemplateLookup::find(query.replace('@', root), root);
    if (file.isEmpty()) {
        // The expected error gets the same '@' replacement; on failure the actual error is
        // printed.
        QVERIFY2(found.error.startsWith(error.replace('@', root)), qPrintable(found.error));
        QVERIFY(!found.ok());
        QVERIFY(found.fileName.isEmpty());
    } else {
        QVERIFY2(found.ok(), qPrintable(found.error));
        // A match comes back as the absolute folder path joined to the file with '/'.
        QCOMPARE(found.fileName, root + '/' + file);
        QVERIFY(!found.content.fixtureName.isEmpty());
        QCOMPARE(found.content.params.pressureTarget, 30.0);
    }
}

void TemplateLookupTest::unreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    populate(dir.path(), { "Pump.tp=Pump" });
    const QString file = dir.filePath("Pump.tp");
    // An empty permission set clears the read bits for owner, group and others alike.
    QVERIFY(QFile::setPermissions(file, QFile::Permissions()));
    // The folder stays open to others, so that it is the file that cannot be read.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
    // Root reads whatever the permission bits say: act as nobody meanwhile.
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    // Both lookups run while the file-system uid is changed, and it is restored before any further
    // file operations.
    const TemplateLookup::Found byPath = TemplateLookup::find(file, dir.path());
    const TemplateLookup::Found byName = TemplateLookup::find("Pump", dir.path());
    if (root)
        ::setfsuid(0);

    QVERIFY2(byPath.error.startsWith("cannot read " + file + ": "), qPrintable(byPath.error));
    // Being longer than the prefix shows that some system reason text follows the colon.
    QVERIFY(byPath.error.size() > QString("cannot read " + file + ": ").size()); // with the system's reason
    // The home page leaves a file it cannot open out of its list.
    QVERIFY2(byName.error.startsWith("no template named \"Pump\""), qPrintable(byName.error));
}

void TemplateLookupTest::valuesAsTheHomePageTakesThem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The image path "w.png" is expected to come through find unchanged.
    TemplateContent content { "Wide", "w.png", {} };
    content.params.pressureTarget = 75; // beyond the instrument's 60 kPa
    content.params.pressureMin = 80;
    content.params.pressureHoldTime = 0;
    content.params.vacuumTarget = 40; // vacuums are never positive
    content.params.vacuumMin = 10;
    content.params.vacuumHoldTime = 500;
    // The out-of-range values are written directly, so it is find, not the writer, that must
    // correct them.
    QVERIFY(TemplateFile::write(dir.filePath("Wide.tp"), content));

    const TemplateLookup::Found found = TemplateLookup::find("Wide", dir.path());
    QVERIFY2(found.ok(), qPrintable(found.error));
    QVERIFY(found.corrected);
    QCOMPARE(found.content.image, QString("w.png"));
    // Expected corrections: pressure target 75 becomes 60, min 80 becomes 60, hold 0 becomes 1;
    // vacuum target 40 becomes -40, min 10 becomes -10, hold 500 becomes 180.
    QCOMPARE(found.content.params.pressureTarget, 60.0);
    QCOMPARE(found.content.params.pressureMin, 60.0);
    QCOMPARE(found.content.params.pressureHoldTime, 1);
    QCOMPARE(found.content.params.vacuumTarget, -40.0);
    QCOMPARE(found.content.params.vacuumMin, -10.0);
    QCOMPARE(found.content.params.vacuumHoldTime, 180);

    // Because populate stores in-range values, this template must load with corrected false.
    populate(dir.path(), { "Tight.tp=Tight" });
    const TemplateLookup::Found tight = TemplateLookup::find("Tight", dir.path());
    QVERIFY2(tight.ok(), qPrintable(tight.error));
    QVERIFY(!tight.corrected);
}

// Because the Q_OBJECT class is declared in this .cpp file, the .moc include that follows is
// required.
QTEST_GUILESS_MAIN(TemplateLookupTest)
#include "templatelookuptest.moc"
