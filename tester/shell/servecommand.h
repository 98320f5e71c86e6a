#pragma once

#include <QObject>
#include <QString>

#include <cstdio>

class BenchSession;
class LineServices;
class LinkKeeper;
class QCommandLineParser;

// `tester --serve`: the bench without a window, serving the line interfaces
// that config.ini switches on (the Modbus TCP server for the cell's PLC, the
// MQTT publisher towards the plant) until SIGINT or SIGTERM. It keeps the link
// to the instrument alive as the window does; a run in progress when the
// signal comes is stopped first as the stop button does.
class ServeCommand : public QObject
{
    Q_OBJECT
public:
    enum Exit {
        Ended = 0, // stopped by a signal, cleanly
        NotServing = 3, // an interface could not start (its port is served by another program)
        Usage = 64, // wrong arguments, or nothing switched on in config.ini
    };
    // The longest a stop waits for the run under way to end.
    static constexpr int StopWaitMs = 3000;

    static void addOptions(QCommandLineParser &parser);

    explicit ServeCommand(QObject *parent = nullptr);
    ~ServeCommand() override;

    // Reads config.ini and starts serving; false with the exit code and the
    // reason when it cannot.
    bool start(int *exitCode, QString *error);
    // Serves until a stop signal; returns the exit code.
    int exec();

    BenchSession *benchSession() const { return session; }
    LineServices *services() const { return lines; }

signals:
    void done(int code);

public slots:
    // The first signal stops a run under way and ends; a second ends at once.
    void onStopSignal(int number);

private:
    void onNotice(int code, const QString &text);
    void finish();

    BenchSession *session = nullptr;
    LinkKeeper *keeper = nullptr;
    LineServices *lines = nullptr;
    int signalCount = 0;
    bool finishing = false;
};
