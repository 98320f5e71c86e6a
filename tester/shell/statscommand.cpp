/*
 * Runs the windowless statistics command: addOptions registers its options, takeOptions checks a
 * parsed command line and keeps the fixture, days and output form, and exec opens a results store,
 * computes the fixture's figures and prints them. takeOptions must succeed before exec, since exec
 * reads the members it sets. exec tries the configured server first and falls back to the bench's
 * local SQLite file, opening it only when it exists. Even when nothing can be read, the JSON form
 * still prints one object, with null figures and the reasons.
 */
#include "statscommand.h"

#include "fixturestats.h"
#include "resultstore.h"
#include "serverprobe.h"
#include "shiftplan.h"
#include "statsjson.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>

namespace
{
const char *const StatsOption = "stats";
// Options that belong to a run; takeOptions refuses any of them beside --stats rather than
// ignoring them.
const char *const RunOnly[] = { "run", "serial", "port", "mode", "record", "search-seconds", "operator" };

// An absent option succeeds and leaves day untouched, so an unset --from or --to stays an invalid
// QDate, which means no bound. Text that is not four, two and two digits, or that names no real
// day such as month 13, gives an invalid date and the error.
bool readDay(const QCommandLineParser &parser, const char *name, QDate *day, QString *error)
{
    const QString option = QLatin1String(name);
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option).trimmed();
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    *day = form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!day->isValid()) {
        *error = QStringLiteral("--%1 must be a date as YYYY-MM-DD, not \"%2\"").arg(option, text);
        return false;
    }
    return true;
}
} // namespace

void StatsCommand::addOptions(QCommandLineParser &parser)
{
    // QT_TRANSLATE_NOOP only marks the texts for extraction; this lambda translates them at run
    // time in the same context "main".
    const auto help = [](const char *text) { return QCoreApplication::translate("main", text); };
    parser.addOption({ QString::fromLatin1(StatsOption),
        help(QT_TRANSLATE_NOOP("main",
            "Prints the statistics of one fixture from the results database (control chart, capability, "
            "yields) without a window; --json for one JSON object. Exit codes: 0 done (figures that cannot "
            "be "
            "computed are null), 3 the database cannot be opened, 64 wrong arguments.")) });
    parser.addOption({ QStringLiteral("fixture"),
        help(QT_TRANSLATE_NOOP("main", "With --stats: the fixture.")), QStringLiteral("NAME") });
    parser.addOption({ QStringLiteral("from"),
        help(QT_TRANSLATE_NOOP("main", "With --stats: the first day, local time (default: the first run).")),
        QStringLiteral("YYYY-MM-DD") });
    parser.addOption({ QStringLiteral("to"),
        help(QT_TRANSLATE_NOOP("main", "With --stats: the last day, included (default: the last run).")),
        QStringLiteral("YYYY-MM-DD") });
}

// Checks run in a fixed order, and the first failure sets error and returns false, possibly
// leaving members half set.
bool StatsCommand::takeOptions(const QCommandLineParser &parser, QString *error)
{
    for (const char *other : RunOnly) {
        if (parser.isSet(QLatin1String(other))) {
            *error = QStringLiteral("--%1 does not go with --stats").arg(QLatin1String(other));
            return false;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("--stats takes no record to show: %1")
                     .arg(parser.positionalArguments().join(QLatin1Char(' ')));
        return false;
    }
    m_fixture = parser.value(QStringLiteral("fixture"));
    if (m_fixture.isEmpty()) {
        *error = QStringLiteral("--stats needs --fixture NAME");
        return false;
    }
    // Short-circuit: a bad --from stops before --to is read, so error names the first wrong
    // option.
    if (!readDay(parser, "from", &m_from, error) || !readDay(parser, "to", &m_to, error))
        return false;
    // Bounds are compared only when both are given; equal days pass, giving a one-day range.
    if (m_from.isValid() && m_to.isValid() && m_from > m_to) {
        *error = QStringLiteral("--from %1 is after --to %2")
                     .arg(m_from.toString(Qt::ISODate), m_to.toString(Qt::ISODate));
        return false;
    }
    m_json = parser.isSet(QStringLiteral("json"));
    return true;
}

int StatsCommand::exec(const QString &configIniPath)
{
    QString shiftProblem;
    // A shift-plan problem only warns, and the plan returned is still used.
    const ShiftPlan shifts = ShiftPlan::fromConfig(configIniPath, &shiftProblem);
    if (!shiftProblem.isEmpty())
        std::fprintf(m_err, "warning: %s\n", qPrintable(shiftProblem));

    StoreSettings settings = StoreSettings::fromConfig(configIniPath);
    ResultStore store;
    QString source = settings.isRemote() ? QStringLiteral("server") : QStringLiteral("local");
    QStringList notes;
    QString error;
    bool open = false;
    if (settings.isRemote()) {
        // This flag stays false for the whole call, so only m_serverWaitMs limits the wait (3000
        // ms unless setServerWaitMs changed it).
        const std::atomic_bool never { false };
        // store.open is tried only after the server answered; either failure leaves its text in
        // error for the note below.
        open = ServerProbe::answers(settings.host, settings.port, m_serverWaitMs, never, &error)
            && store.open(settings, &error);
        if (!open) {
            // This bench's own results, as the History shows them while the server is away.
            notes << QStringLiteral(
                "the results server %1 cannot be reached (%2): figures from this bench's own "
                "results")
                         .arg(settings.host, error);
            // From here settings name the local file, so the next branch reads that instead.
            settings = settings.local();
            source = QStringLiteral("local");
        }
    }
    if (!open) {
        // A missing file is reported here rather than handed to store.open.
        if (!QFileInfo::exists(settings.sqlitePath)) {
            error = QStringLiteral("there is no results database at %1")
                        .arg(QDir::toNativeSeparators(settings.sqlitePath));
        } else {
            open = store.open(settings, &error);
        }
    }

    // Starts from figures over no runs, so there is always a stats object with null figures to
    // print, even when nothing can be read.
    FixtureStats stats = FixtureStats::compute(m_fixture, m_from, m_to, {}, shifts);
    // A read error counts as not opened: the exit becomes NoDatabase and error goes into the
    // notes.
    if (open && !FixtureStats::read(store, m_fixture, m_from, m_to, shifts, &stats, &error))
        open = false;
    if (!open) {
        notes << QStringLiteral("the results database cannot be opened: %1").arg(error);
        // On failure the notes replace the reasons computed for the empty run list.
        stats.reasons = notes;
        std::fprintf(
            m_err, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(notes.join("; ")));
    } else {
        // Notes about falling back to local results come ahead of the figures' own reasons.
        stats.reasons = notes + stats.reasons;
    }
    // JSON is printed even on failure; the text table only when the store was read.
    if (m_json)
        std::fprintf(m_out, "%s\n",
            QJsonDocument(StatsJson::toJson(stats, source)).toJson(QJsonDocument::Compact).constData());
    else if (open)
        std::fputs(StatsJson::toText(stats, source).toUtf8().constData(), m_out);
    std::fflush(m_out);
    return open ? Done : NoDatabase;
}
