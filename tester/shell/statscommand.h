#pragma once

#include <QDate>
#include <QString>

#include <cstdio>

class QCommandLineParser;

// `tester --stats`: the statistics of one fixture from the results database
// named in config.ini, without a window, as one JSON object (--json) or a
// short table. Reads only; never creates a database.
class StatsCommand
{
public:
    enum Exit {
        Done = 0, // also when figures are missing: they are null and "reason" says why
        NoDatabase = 3, // the database cannot be opened
        Usage = 64,
    };

    // The options of `tester --stats`, for the program's parser and --help
    // (--json is shared with --run and added there).
    static void addOptions(QCommandLineParser &parser);

    // Reads the options from a parser that has parsed the command line; false
    // with the reason when one is wrong (exit Usage).
    bool takeOptions(const QCommandLineParser &parser, QString *error);
    // Opens the database of configIniPath, computes and prints; the exit code.
    int exec(const QString &configIniPath);

    void setOutput(FILE *out, FILE *err)
    {
        m_out = out;
        m_err = err;
    }
    // How long a server is given to answer before the local results are read.
    void setServerWaitMs(int ms) { m_serverWaitMs = ms; }

private:
    QString m_fixture;
    QDate m_from, m_to;
    bool m_json = false;
    int m_serverWaitMs = 3000;
    FILE *m_out = stdout;
    FILE *m_err = stderr;
};
