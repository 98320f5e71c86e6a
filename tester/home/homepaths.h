#pragma once

#include <QString>

// Where the home page finds the files that ship beside the program: the
// template folder and the unit configuration. Kept in one place so that an
// installation with a read-only program folder can move them elsewhere.
namespace HomePaths
{

QString templateDir();
QString configFile();

// Points both at `dir` instead of the program's folder; an empty text goes
// back to the program's folder. For tests and benchmarks.
void setBaseDir(const QString &dir);

} // namespace HomePaths
