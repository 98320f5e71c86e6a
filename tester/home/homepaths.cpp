#include "homepaths.h"

#include <QCoreApplication>

namespace
{
QString &overriddenBase()
{
    static QString base;
    return base;
}

QString baseDir()
{
    const QString &base = overriddenBase();
    return base.isEmpty() ? QCoreApplication::applicationDirPath() : base;
}
} // namespace

namespace HomePaths
{

QString templateDir()
{
    return baseDir() + QStringLiteral("/templates");
}

QString configFile()
{
    return baseDir() + QStringLiteral("/config.ini");
}

void setBaseDir(const QString &dir)
{
    overriddenBase() = dir;
}

} // namespace HomePaths
