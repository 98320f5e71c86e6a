#pragma once

#include <QString>
#include <QStringList>

// Where the home page finds the unit configuration and the template folder. A
// program run from its build folder has them beside it and keeps using them
// there. An installed program has none beside it: it works in the user's data
// folder, which is seeded from the copies shipped under share/ on first start.
namespace HomePaths
{

QString templateDir();
QString configFile();
QString baseDir();

// Points both at `dir` instead of the program's folder; an empty text goes
// back to the program's folder. For tests and benchmarks.
void setBaseDir(const QString &dir);

// True when the unit configuration at `path` does not parse as an INI file.
bool configIsDamaged(const QString &path);

struct Choice {
    QString base; // the folder that holds config.ini and templates/
    bool seeded = false; // something was copied from the shipped folder
    QStringList problems; // one sentence per thing that could not be read or written
};

// The decision, on given folders: `programDir` when config.ini or templates/
// sit there; otherwise `userDir`, into which the shipped config.ini and
// template folder are copied when they are not there yet. When `userDir`
// cannot be made or written, the shipped folder is used read-only and the
// problems say so. A shipped or user config.ini that does not parse is
// reported too (the home page then offers no units).
Choice choose(const QString &programDir, const QString &shippedDir, const QString &userDir);

// Where an installation keeps the shipped copies: share/tester beside the
// program's bin folder, else the first share/tester among the system's data folders.
QString shippedDir();

// choose() on the program's folder, shippedDir() and the user's data folder
// (QStandardPaths::AppDataLocation); applies the choice and returns it.
Choice prepare();

} // namespace HomePaths
