#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl-C, a shutdown, a logout) into a Qt
// signal delivered by the event loop, so the program can end what it was doing
// (stop a run, close the port) instead of dying in the middle of it. The
// handler only writes the signal's number to a socket pair; everything else
// happens in the thread that made this object. The previous handlers come back
// when it goes. One at a time per process.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the handlers could not be installed; the signals then end the
    // program as they would without this object.
    bool isActive() const { return active; }

signals:
    void received(int signalNumber);

private:
    void drain();

    bool active = false;
    QSocketNotifier *notifier = nullptr;
};
