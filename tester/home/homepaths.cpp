/*
 * Decides which folder holds config.ini and the templates folder, and hands that folder to the
 * rest of the program through one process-wide override. prepare() passes the program's folder,
 * the shipped share folder and the user's data folder to choose(). choose() copies into the user
 * folder only the shipped files it lacks, falls back to the shipped folder when a write fails, and
 * gathers one sentence per problem. prepare() then stores the result with setBaseDir(), so
 * baseDir(), templateDir() and configFile() give the chosen folder only after it has run.
 */
#include "homepaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace
{
const QString ConfigName = QStringLiteral("config.ini");
const QString TemplatesName = QStringLiteral("templates");

// A function-local static, so it exists before its first use; empty means the program's own
// folder.
QString &overriddenBase()
{
    static QString base;
    return base;
}

// Either one is enough, so a program folder that has only templates/ is still chosen over the user
// folder.
bool holdsFiles(const QString &dir)
{
    return QFileInfo(dir + QLatin1Char('/') + ConfigName).isFile()
        || QFileInfo(dir + QLatin1Char('/') + TemplatesName).isDir();
}

// Copies the files of `from` (no subfolders) into `to`, which is created.
// False with `failed` naming the first file or folder that could not be written.
bool copyFolder(const QString &from, const QString &to, QString *failed)
{
    // mkpath also succeeds on a path that already exists, so isDir is checked too; a plain file
    // with the folder's name fails here, and its path is reported.
    if (!QDir().mkpath(to) || !QFileInfo(to).isDir()) {
        *failed = to;
        return false;
    }
    QDirIterator it(from, QDir::Files);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + it.fileName();
        // A file already present is skipped, not overwritten, so a template the user edited
        // survives a later seeding.
        if (QFileInfo::exists(target))
            continue;
        if (!QFile::copy(source, target)) {
            *failed = target;
            return false;
        }
        // Installed files are read-only; the user's copies are theirs to change.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

// The temporary file is removed again when the probe goes out of scope; an existing but read-only
// folder answers false.
bool canWrite(const QString &dir)
{
    QTemporaryFile probe(dir + QStringLiteral("/.write-test-XXXXXX"));
    return probe.open();
}

// Empty when config.ini parses or is absent; otherwise one translated sentence that names the
// file.
QString configProblem(const QString &base)
{
    const QString path = base + QLatin1Char('/') + ConfigName;
    if (!HomePaths::configIsDamaged(path))
        return {};
    return QCoreApplication::translate(
        "HomePaths", "The unit configuration %1 is damaged; no units are offered.")
        .arg(QDir::toNativeSeparators(path));
}
} // namespace

namespace HomePaths
{

QString baseDir()
{
    const QString &base = overriddenBase();
    // With no override the program's folder is used, so setBaseDir(QString()) returns to it.
    return base.isEmpty() ? QCoreApplication::applicationDirPath() : base;
}

QString templateDir()
{
    return baseDir() + QLatin1Char('/') + TemplatesName;
}

QString configFile()
{
    return baseDir() + QLatin1Char('/') + ConfigName;
}

void setBaseDir(const QString &dir)
{
    overriddenBase() = dir;
}

bool configIsDamaged(const QString &path)
{
    // QSettings parses a file once per process and keeps it; only that first
    // parse reports a format error, so the answer is kept for later askers.
    static QSet<QString> damaged;
    // Once found damaged, a path stays damaged for the whole process, even if the file is repaired
    // later.
    if (damaged.contains(path))
        return true;
    if (!QFileInfo::exists(path))
        return false;
    QSettings config(path, QSettings::IniFormat);
    if (config.status() != QSettings::FormatError)
        return false;
    damaged.insert(path);
    return true;
}

Choice choose(const QString &programDir, const QString &shippedDir, const QString &userDir)
{
    Choice choice;
    if (holdsFiles(programDir)) {
        choice.base = programDir;
    } else {
        choice.base = userDir;
        const QString config = userDir + QLatin1Char('/') + ConfigName;
        const QString templates = userDir + QLatin1Char('/') + TemplatesName;
        QString failed;
        // ok carries the whole chain of steps. An empty userDir (no writable location) fails at
        // once, and the message then names the data folder in general words.
        bool ok = !userDir.isEmpty() && QDir().mkpath(userDir) && QFileInfo(userDir).isDir();
        if (!ok)
            failed = userDir.isEmpty() ? QStringLiteral("the data folder") : userDir;
        // Only what is missing is copied: a user's own changes and deletions stay.
        if (ok && !QFileInfo::exists(config)
            && QFileInfo::exists(shippedDir + QLatin1Char('/') + ConfigName)) {
            ok = QFile::copy(shippedDir + QLatin1Char('/') + ConfigName, config);
            if (ok) {
                QFile::setPermissions(config, QFile::permissions(config) | QFileDevice::WriteOwner);
                choice.seeded = true;
            } else {
                failed = config;
            }
        }
        if (ok && !QFileInfo(templates).isDir()
            && QFileInfo(shippedDir + QLatin1Char('/') + TemplatesName).isDir()) {
            ok = copyFolder(shippedDir + QLatin1Char('/') + TemplatesName, templates, &failed);
            // seeded becomes true if either the config copy or the template folder copy succeeded.
            choice.seeded = choice.seeded || ok;
        }
        // Runs even when nothing was copied, so a folder seeded on an earlier start that is
        // read-only now is still used for reading.
        if (ok && !canWrite(userDir)) {
            // Seeded earlier, read-only now: the files are there to read, saves will fail.
            choice.problems.append(QCoreApplication::translate(
                "HomePaths", "Could not write %1. Templates and unit settings cannot be saved.")
                                       .arg(QDir::toNativeSeparators(userDir)));
        } else if (!ok) {
            choice.problems.append(
                QCoreApplication::translate("HomePaths",
                    "Could not write %1. Templates and unit settings are read from %2 and cannot be saved.")
                    .arg(QDir::toNativeSeparators(failed), QDir::toNativeSeparators(shippedDir)));
            // Any failed step switches to the shipped folder, even when some files already reached
            // userDir; failed names the step that broke, such as the config path or the first
            // template that could not be written.
            choice.base = shippedDir;
        }
    }
    // Checked on the final base, so a damage report concerns the folder that is actually used.
    const QString bad = configProblem(choice.base);
    if (!bad.isEmpty())
        choice.problems.append(bad);
    return choice;
}

QString shippedDir()
{
    // For a program in /opt/x/bin named tester this gives /opt/x/share/tester; cleanPath removes
    // the "..".
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath()
        + QStringLiteral("/../share/") + QCoreApplication::applicationName());
    if (holdsFiles(beside))
        return beside;
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
        QCoreApplication::applicationName(), QStandardPaths::LocateDirectory);
    // When no data folder has it either, the beside path is returned anyway, and choose() then
    // finds nothing there to copy.
    return found.isEmpty() ? beside : found;
}

Choice prepare()
{
    const Choice choice = choose(QCoreApplication::applicationDirPath(), shippedDir(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The program's folder is stored as an empty override, so baseDir() keeps following
    // applicationDirPath().
    setBaseDir(choice.base == QCoreApplication::applicationDirPath() ? QString() : choice.base);
    qDebug().noquote() << "templates and unit configuration in" << choice.base
                       << (choice.seeded ? "(seeded from the shipped copies)" : "");
    for (const QString &problem : choice.problems)
        qWarning().noquote() << problem;
    return choice;
}

} // namespace HomePaths
