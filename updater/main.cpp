// Telvo: sends a firmware image to the instrument's loader, in a window or, with
// --batch, on the command line.

#include "updatebatch.h"
#include "updateform.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace
{

void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Batch mode runs on machines without a display, so it must not create a QApplication.
    bool batch = false;
    for (int i = 1; i < argc; ++i)
        batch = batch || std::strcmp(argv[i], "--batch") == 0;

    if (batch) {
        QCoreApplication app(argc, argv);
        const UpdaterOptions options = UpdateBatch::parse(app.arguments());
        if (options.help) {
            printLine(UpdateBatch::usage());
            return UpdateBatch::Success;
        }
        if (!options.error.isEmpty()) {
            std::fprintf(
                stderr, "Telvo: %s\n%s\n", qPrintable(options.error), qPrintable(UpdateBatch::usage()));
            return UpdateBatch::Usage;
        }
        // Thousands of packet lines would bury the messages in a production log;
        // QT_LOGGING_RULES turns them back on.
        QLoggingCategory::setFilterRules(QStringLiteral("kvr.updater.packets.debug=false"));
        return UpdateBatch::run(options, printLine);
    }

    QApplication app(argc, argv);
    const UpdaterOptions options = UpdateBatch::parse(app.arguments());
    if (options.help) {
        printLine(UpdateBatch::usage());
        return UpdateBatch::Success;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "Telvo: %s\n%s\n", qPrintable(options.error), qPrintable(UpdateBatch::usage()));
        return UpdateBatch::Usage;
    }
    UpdateForm form;
    if (!options.file.isEmpty())
        form.choosePath(options.file);
    form.show();
    return app.exec();
}
