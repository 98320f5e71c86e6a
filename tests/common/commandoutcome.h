#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// What a command without a window printed and returned, run in the test's
// process with its output caught.
struct CommandOutcome {
    int code = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }

    // Parses commandLine (the program's name first) with `parser`, which holds
    // the program's options; has a Command take them and calls exec(command)
    // for the exit code. A command line the parser or the command refuses
    // gives Command::Usage and the reason on err, as the program does.
    template <class Command, class Exec>
    static CommandOutcome of(QCommandLineParser &parser, const QStringList &commandLine, Exec exec)
    {
        CommandOutcome o;
        if (!parser.parse(commandLine)) {
            o.code = Command::Usage;
            o.err = parser.errorText().toUtf8();
            return o;
        }
        Command command;
        QString error;
        if (!command.takeOptions(parser, &error)) {
            o.code = Command::Usage;
            o.err = error.toUtf8();
            return o;
        }
        FILE *out = std::tmpfile();
        FILE *err = std::tmpfile();
        command.setOutput(out, err);
        o.code = exec(command);
        o.out = readAll(out);
        o.err = readAll(err);
        return o;
    }

    // All of a temporary file, which is closed.
    static QByteArray readAll(FILE *f)
    {
        std::rewind(f);
        QByteArray all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            all.append(buffer, int(n));
        std::fclose(f);
        return all;
    }
};
