/*
 * Turns a fixture name or a file path into checked template content ready to upload, or into a
 * translated reason. find() reads any path-like argument directly. A bare name is matched against
 * the fixture names inside the .tp files of the template folder, and exact matches win over
 * case-insensitive ones. Every chosen file goes through readFile(), which refuses non-regular
 * files, oversized files and unusable names, then clamps the values, applies the editing rules and
 * records whether that changed anything.
 */
#include "templatelookup.h"

#include "homepaths.h"
#include "parameterrules.h"
#include "records/cprojectreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <qplatformdefs.h>

#include <cerrno>

namespace
{

// The texts' translation context.
struct Text {
    // Supplies Text::tr with the translation context TemplateLookup.
    Q_DECLARE_TR_FUNCTIONS(TemplateLookup)
};

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString nameProblemText(TemplateFile::NameProblem problem)
{
    switch (problem) {
    case TemplateFile::NameProblem::None:
        // None has no reason, so the result is an empty text.
        break;
    case TemplateFile::NameProblem::Empty:
        return Text::tr("it is empty");
    case TemplateFile::NameProblem::Separator:
        return Text::tr("it holds \"/\" or \"\\\"");
    case TemplateFile::NameProblem::LeadingDot:
        return Text::tr("it starts with \".\"");
    case TemplateFile::NameProblem::Reserved:
        return Text::tr("it is the name of the empty template");
    case TemplateFile::NameProblem::BadCharacter:
        return Text::tr("it holds control characters");
    case TemplateFile::NameProblem::TooLong:
        return Text::tr("it is longer than %1 bytes").arg(TemplateFile::MaxNameBytes);
    }
    return QString();
}

TemplateLookup::Found failed(const QString &error)
{
    // Only error is set; fileName and content keep their defaults.
    TemplateLookup::Found found;
    found.error = error;
    return found;
}

// Reads one template file as the home page's selection does, refusing what
// the home page would refuse to upload.
TemplateLookup::Found readFile(const QString &path)
{
    const QString fileName = QFileInfo(path).absoluteFilePath();
    // Checked before opening: a pipe or a device would block or never end.
#ifdef Q_OS_UNIX
    QT_STATBUF status;
    // stat follows symbolic links, so a link to a regular file is accepted; on failure errno gives
    // the system's reason.
    if (QT_STAT(QFile::encodeName(fileName).constData(), &status) != 0)
        return failed(Text::tr("cannot read %1: %2").arg(shown(fileName), qt_error_string(errno)));
    if (!S_ISREG(status.st_mode))
        return failed(Text::tr("%1 is not a regular file").arg(shown(fileName)));
#else
    const QFileInfo info(fileName);
    if (!info.exists())
        return failed(Text::tr("cannot read %1: %2").arg(shown(fileName), Text::tr("no such file")));
    if (!info.isFile())
        return failed(Text::tr("%1 is not a regular file").arg(shown(fileName)));
#endif
    // Checked before the file is opened, so an oversized file is never parsed.
    if (CProjectReader::isTooLarge(fileName))
        return failed(Text::tr("cannot read %1: larger than any template").arg(shown(fileName)));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return failed(Text::tr("cannot read %1: %2").arg(shown(fileName), file.errorString()));

    TemplateLookup::Found found;
    found.fileName = fileName;
    found.content = TemplateFile::read(&file);
    const QString &name = found.content.fixtureName;
    // A missing or empty fixtureName key means the file is not a template.
    if (name.isEmpty())
        return failed(Text::tr("%1 is not a template: it names no fixture").arg(shown(fileName)));
    const TemplateFile::NameProblem problem = TemplateFile::checkName(name);
    if (problem != TemplateFile::NameProblem::None)
        return failed(Text::tr("%1 names its fixture \"%2\", which cannot be uploaded: %3")
                          .arg(shown(fileName), name, nameProblemText(problem)));

    // Kept to detect whether the corrections below changed anything.
    const TestParameters asRead = found.content.params;
    // Clamped before the rules apply: a vacuum target of 80 becomes 60 here, then -60 through the
    // rules. Flipping a sign and moving a minimum to its target then stay inside the bounds.
    ParameterRules::clampToLimits(found.content.params, ParameterRules::KpaLimit);
    ParameterRules::applyEditingRules(found.content.params);
    // True when either step changed any value, for example a hold time of 0 raised to 1.
    found.corrected = found.content.params != asRead;
    return found;
}

} // namespace

namespace TemplateLookup
{

bool isPath(const QString &nameOrPath)
{
    // "pump.tp" counts as a path, so a fixture literally named that way can only be reached
    // through its file.
    return nameOrPath.contains(QLatin1Char('/')) || nameOrPath.contains(QLatin1Char('\\'))
        || nameOrPath.endsWith(QLatin1String(".tp"), Qt::CaseInsensitive);
}

Found find(const QString &nameOrPath, const QString &templateDir)
{
    if (nameOrPath.isEmpty())
        return failed(Text::tr("no template name given"));
    if (isPath(nameOrPath))
        return readFile(nameOrPath);
    const QDir dir(templateDir);
    // Only bare names are checked for blank, and the case does not matter.
    if (TemplateFile::isBlankName(nameOrPath))
        return failed(Text::tr("\"%1\" is the empty template, not one that can run").arg(nameOrPath));

    // The files the home page lists, in its order, under the names it shows.
    QStringList exact;
    QStringList caseless;
    const QFileInfoList files
        = dir.entryInfoList({ QStringLiteral("*.tp") }, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : files) {
        // Oversized or unreadable files are skipped silently rather than reported.
        if (CProjectReader::isTooLarge(info.filePath()))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString listed = TemplateFile::read(&file).fixtureName;
        if (listed == nameOrPath)
            exact << info.filePath();
        else if (listed.compare(nameOrPath, Qt::CaseInsensitive) == 0)
            caseless << info.filePath();
    }

    // Any exact match hides every case-insensitive one: for "Pump", files naming "Pump" and "pump"
    // yield only the first.
    const QStringList &matches = exact.isEmpty() ? caseless : exact;
    if (matches.isEmpty())
        return failed(Text::tr("no template named \"%1\" in %2").arg(nameOrPath, shown(dir.absolutePath())));
    if (matches.size() == 1)
        return readFile(matches.first());
    // Two files hold the same name (one copied from the other): the one a save
    // of that name writes is the template; without it there is no telling.
    const QString saved = dir.filePath(nameOrPath + QStringLiteral(".tp"));
    // Only an exact match can win this tie, and only when it sits at "<name>.tp" in the folder.
    if (!exact.isEmpty() && exact.contains(saved))
        return readFile(saved);
    QStringList fileNames;
    // The error lists bare file names, not full paths.
    for (const QString &path : matches)
        fileNames << QFileInfo(path).fileName();
    return failed(Text::tr("the name \"%1\" is ambiguous in %2: %3")
                      .arg(nameOrPath, shown(dir.absolutePath()), fileNames.join(QStringLiteral(", "))));
}

Found find(const QString &nameOrPath)
{
    // Uses the folder HomePaths holds at the time of the call, so it follows whatever prepare() or
    // setBaseDir() chose.
    return find(nameOrPath, HomePaths::templateDir());
}

} // namespace TemplateLookup
