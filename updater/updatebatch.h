#pragma once

#include "firmwareupload.h"

#include <QString>
#include <QStringList>

#include <functional>

// The command line: `Telvo [FILE.fwx]` opens the window, `Telvo --batch [--port NAME]
// FILE.fwx` uploads without a window or display.
struct UpdaterOptions {
    bool batch = false;
    bool help = false;
    QString port;
    QString file;
    QString error; // set when the arguments are wrong
};

namespace UpdateBatch
{
enum ExitCode { Success = 0, BadImage = 1, NoPort = 2, WriteFailure = 3, Interrupted = 4, Usage = 64 };

UpdaterOptions parse(const QStringList &arguments); // arguments[0] is the program
QString usage();

// Runs one upload with an event loop of its own; needs a QCoreApplication. Every line
// for the operator goes to `print`. SIGINT or SIGTERM meanwhile stops the upload after
// the packet being written and ends with Interrupted.
int run(const UpdaterOptions &options, const std::function<void(const QString &)> &print,
    const FirmwareUpload::Timing &timing = {});
} // namespace UpdateBatch
