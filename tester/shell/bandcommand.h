#pragma once

#include <QString>

#include <cstdio>

class QCommandLineParser;

// `tester --learn-band --fixture NAME [--bench NAME] [--runs N]`: learns the
// curve band of a fixture from its latest passing runs on a bench with the
// fixture's current parameter values (its template's, or, without a template,
// those of its latest run on that bench) and keeps it in the results database
// named in config.ini. How many runs, k and the least half-width come from
// config.ini's [band] group; --runs overrides the count. No window.
class BandCommand
{
public:
    enum Exit {
        Learned = 0,
        NotLearned = 1, // too few passing runs with these values (or none at all): the reason is printed
        NoDatabase = 3, // the database cannot be opened
        Usage = 64,
    };

    static void addOptions(QCommandLineParser &parser);

    bool takeOptions(const QCommandLineParser &parser, QString *error);
    // templateDir: where the fixture's template is looked for; empty for the program's.
    int exec(const QString &configIniPath, const QString &templateDir = QString());

    void setOutput(FILE *out, FILE *err)
    {
        m_out = out;
        m_err = err;
    }

private:
    QString m_fixture;
    QString m_bench;
    int m_runs = 0; // 0: from config.ini
    FILE *m_out = stdout;
    FILE *m_err = stderr;
};
