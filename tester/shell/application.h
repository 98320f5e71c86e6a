#pragma once

#include <QString>

// The tester program's entry: single-instance guard, style, main window,
// first device search one second after start, record file from argv[1].
int runTester(int argc, char **argv);

// Shown when another copy already runs; returns the exit status (0) once closed.
// A detail, when given, follows on a second line.
int refuseSecondCopy(const QString &detail = QString());

class MainWindow;

// What SIGINT, SIGTERM or SIGHUP do to the running window: a dialog open is
// answered as cancelled, a run going is stopped as the stop button does, and
// the window closes (the port with it) once the run has ended.
void closeOnStopSignal(MainWindow *window);
