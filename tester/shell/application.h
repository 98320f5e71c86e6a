#pragma once

// The tester program's entry: single-instance guard, style, main window,
// first device search one second after start, record file from argv[1].
int runTester(int argc, char **argv);

// Shown when another copy already runs; returns the exit status (0) once closed.
int refuseSecondCopy();
