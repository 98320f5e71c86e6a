#pragma once

#include "testparameters.h"
#include "testresult.h"
#include "unitsetting.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdio>

class BenchSession;
class QCommandLineParser;
class SearchThread;

// One test from the command line, without a window: for scripts and line
// computers. Finds the instrument, uploads a template, runs the test, stores
// the result as a windowed run does and reports on standard error (one line a
// phase) and, when asked, as one JSON object on standard output.
class CommandRun : public QObject
{
    Q_OBJECT
public:
    // The program's exit codes; where two apply the first of Usage, Signal,
    // Link, NotStored wins, then the verdict's.
    enum Exit {
        Pass = 0,
        Fail = 1,
        Timeout = 2,
        Link = 3, // no instrument, port busy, upload failed, link lost
        Signal = 4, // stopped by SIGINT or SIGTERM
        NotStored = 5, // judged, but no store took the row (or the record was not written)
        Usage = 64,
    };

    struct Options {
        QString templateArg;
        QString serial;
        QString port;
        int mode = 7; // 7 combined, 1 pressure, 2 vacuum
        bool json = false;
        QString recordFile;
        double searchSeconds = 10.0;
        QString operatorName; // empty: the setting, else the login user
    };

    // The options of `tester --run`, for the program's parser and --help.
    static void addOptions(QCommandLineParser &parser);
    static QString exitCodesHelp();

    explicit CommandRun(QObject *parent = nullptr);
    ~CommandRun() override;

    // Reads the options from a parser that has parsed the command line; false
    // with the reason when an argument is wrong.
    bool takeOptions(const QCommandLineParser &parser, QString *error);
    // Checks the options and the template without touching any port; false
    // with the reason (exit Usage).
    bool prepare(QString *error);
    // Runs the test in the event loop of the application (which must exist)
    // and returns the exit code.
    int exec();

    void setOutput(FILE *progress, FILE *json)
    {
        progressOut = progress;
        jsonOut = json;
    }
    Options &options() { return opts; }

    // Test seams: the time the end of a run waits for the store's answer,
    // and for the instrument's end after a stop.
    void setStoreWaitMs(int ms) { storeWaitMs = ms; }
    static constexpr int DefaultStoreWaitMs = 30000;
    static constexpr int StopWaitMs = 3000;

signals:
    void done(int code);

public slots:
    // SIGINT/SIGTERM: the first stops the run as the stop button does, a second ends at once.
    void onStopSignal(int number);

private:
    void progress(const QString &line);
    void startSearch();
    void onSearchNotice(int code, const QString &text);
    void searchAgainOrGiveUp();
    void onNotice(int code, const QString &text);
    void startTest();
    void onUploadFinished(bool ok, bool beforeRun);
    void onRunFinished(const TestResult &result);
    void onStored(const QUuid &id, bool remote);
    void onStoreFailed(const QUuid &id, const QString &error);
    void finish(int code, const QString &error = QString());
    int verdictCode(const QString &verdict) const;
    QJsonObject report() const;

    Options opts;
    QString fixtureName;
    TestParameters params;
    UnitSetting unit;
    BenchSession *session = nullptr;
    QPointer<SearchThread> search;
    QElapsedTimer searchClock;
    QString foundPort;
    QStringList busyPorts;
    bool portOpen = false;
    bool testStarted = false;
    bool runEnded = false;
    bool stopRequested = false;
    bool finished = false;
    int signalCount = 0;
    int phase = 0; // 0 none, 1 pressure, 2 vacuum
    bool holding = false;
    TestResult result;
    bool haveResult = false;
    bool stored = false;
    bool pending = false;
    QString storeError;
    int storeWaitMs = DefaultStoreWaitMs;
    int exitCode = -1;
    QString errorText;
    QString lossText;
    FILE *progressOut = stderr;
    FILE *jsonOut = stdout;
};
