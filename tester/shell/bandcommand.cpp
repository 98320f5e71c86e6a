/*
 * Implements the --learn-band command: addOptions declares its options, takeOptions checks the
 * parsed line and stores the fixture, bench and run count, and exec then opens the results
 * database, finds the parameters the fixture runs with and asks BandStore to learn and keep the
 * band. takeOptions must succeed before exec, which reads the members it set. Each outcome maps to
 * one exit code, with the message on m_err, or on m_out when a band was learned.
 */
#include "bandcommand.h"

#include "bandstore.h"
#include "resultstore.h"
#include "templatelookup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>


namespace
{
const char *const LearnOption = "learn-band";
// Options of the other commands; any of them set alongside --learn-band makes takeOptions refuse
// the line.
const char *const Others[] = { "run", "stats", "serve", "serial", "port", "mode", "record", "search-seconds",
    "operator", "from", "to", "json" };
} // namespace

void BandCommand::addOptions(QCommandLineParser &parser)
{
    // QT_TRANSLATE_NOOP only marks the texts for extraction; this lambda translates them at run
    // time in the same "main" context.
    const auto help = [](const char *text) { return QCoreApplication::translate("main", text); };
    parser.addOption({ QString::fromLatin1(LearnOption),
        help(QT_TRANSLATE_NOOP("main",
            "Learns the curve band of one fixture (--fixture) from its latest passing runs with its current "
            "values and keeps it in the results database. Exit codes: 0 learned, 1 too few passing runs (the "
            "reason is printed), 3 the database cannot be opened, 64 wrong arguments.")) });
    parser.addOption({ QStringLiteral("bench"),
        help(QT_TRANSLATE_NOOP(
            "main", "With --learn-band: the bench whose runs are learned (default: this one).")),
        QStringLiteral("NAME") });
    parser.addOption({ QStringLiteral("runs"),
        help(QT_TRANSLATE_NOOP(
            "main", "With --learn-band: how many of the latest passing runs, at least 10 (default: 30).")),
        QStringLiteral("N") });
}

bool BandCommand::takeOptions(const QCommandLineParser &parser, QString *error)
{
    for (const char *other : Others) {
        if (parser.isSet(QLatin1String(other))) {
            *error = QStringLiteral("--%1 does not go with --learn-band").arg(QLatin1String(other));
            return false;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("--learn-band takes no record: %1")
                     .arg(parser.positionalArguments().join(QLatin1Char(' ')));
        return false;
    }
    m_fixture = parser.value(QStringLiteral("fixture"));
    if (m_fixture.isEmpty()) {
        *error = QStringLiteral("--learn-band needs --fixture NAME");
        return false;
    }
    // Without --bench the bench is this machine's host name; an explicit empty --bench, or an
    // empty host name, is refused.
    m_bench = parser.isSet(QStringLiteral("bench")) ? parser.value(QStringLiteral("bench"))
                                                    : QSysInfo::machineHostName();
    if (m_bench.isEmpty()) {
        *error = QStringLiteral("--bench needs a name");
        return false;
    }
    // 0 stands for no --runs given: exec then uses the runs count from the band settings.
    m_runs = 0;
    if (parser.isSet(QStringLiteral("runs"))) {
        bool ok = false;
        m_runs = parser.value(QStringLiteral("runs")).trimmed().toInt(&ok);
        if (!ok || m_runs < CurveBand::MinRuns) {
            *error = QStringLiteral("--runs must be a whole number of at least %1, not \"%2\"")
                         .arg(CurveBand::MinRuns)
                         .arg(parser.value(QStringLiteral("runs")));
            return false;
        }
    }
    return true;
}

int BandCommand::exec(const QString &configIniPath, const QString &templateDir)
{
    // Each line is flushed at once so that a script reading a pipe sees it before the command
    // ends.
    const auto say = [](FILE *to, const QString &text) {
        std::fprintf(to, "%s\n", qPrintable(text));
        std::fflush(to);
    };
    QStringList problems;
    // Problems in the band settings are reported as warnings only; learning goes on with the
    // values fromConfig returned.
    const BandSettings band = BandSettings::fromConfig(configIniPath, &problems);
    for (const QString &p : qAsConst(problems))
        say(m_err, QStringLiteral("warning: ") + p);

    const StoreSettings settings = StoreSettings::fromConfig(configIniPath);
    QString error;
    ResultStore store;
    const QString file
        = settings.sqlitePath.isEmpty() ? StoreSettings::defaultSqlitePath() : settings.sqlitePath;
    // Learning needs runs: a missing file is not created.
    if (!settings.isRemote() && !QFileInfo::exists(file)) {
        say(m_err,
            QStringLiteral("the results database cannot be opened: there is no results database at %1")
                .arg(QDir::toNativeSeparators(file)));
        return NoDatabase;
    }
    // A remote store skips the file check above and is only checked by opening it here.
    if (!store.open(settings, &error)) {
        say(m_err, QStringLiteral("the results database cannot be opened: %1").arg(error));
        return NoDatabase;
    }

    // The values runs of this fixture are started with now: its template's,
    // else (no template by that name here) those of its latest run.
    TestParameters params;
    const TemplateLookup::Found found = templateDir.isEmpty() ? TemplateLookup::find(m_fixture)
                                                              : TemplateLookup::find(m_fixture, templateDir);
    QString fixture = m_fixture;
    if (found.ok()) {
        params = found.content.params;
        // Learning uses the fixture name the template stores rather than the one typed.
        fixture = found.content.fixtureName;
    } else if (!BandStore::latestParameters(store, m_fixture, m_bench, &params, &error)) {
        say(m_err,
            error.isEmpty()
                ? QStringLiteral("no band learned: %1 has no template here and no runs on bench %2")
                      .arg(m_fixture, m_bench)
                : QStringLiteral("the results database cannot be read: %1").arg(error));
        // latestParameters leaves error empty when there is simply nothing to go on, which is not
        // a database fault: that ends as NotLearned, while a reported error ends as NoDatabase.
        return error.isEmpty() ? NotLearned : NoDatabase;
    }

    CurveBand learned;
    QString reason;
    // learn separates two failures: false means the store could not be written, while true with an
    // empty band means no band could be learned, with reason saying why.
    if (!BandStore::learn(store, fixture, m_bench, params, m_runs > 0 ? m_runs : band.runs, band.k,
            band.minWidth, &learned, &reason)) {
        say(m_err, QStringLiteral("the results database cannot be written: %1").arg(reason));
        return NoDatabase;
    }
    if (learned.isEmpty()) {
        say(m_err, QStringLiteral("no band learned for %1 on %2: %3").arg(fixture, m_bench, reason));
        return NotLearned;
    }
    say(m_out,
        QStringLiteral(
            "learned the band of %1 on %2 from %3 passing runs: %4 s, k %5, least half-width %6 kPa")
            .arg(fixture, m_bench)
            .arg(learned.runs)
            .arg(learned.seconds())
            .arg(learned.k)
            .arg(learned.minWidth));
    return Learned;
}
