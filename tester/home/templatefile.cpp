/*
 * Converts between a template file's keyed values and TemplateContent, and checks the fixture
 * names that become file names. read() parses with CProjectReader and maps eight keys onto the
 * content. write() first builds the whole document in memory with CProjectWriter and only then
 * commits it through QSaveFile. pictureName() strips the folders from every image path, both when
 * read and when saved.
 */
#include "templatefile.h"

#include "records/cprojectreader.h"
#include "records/cprojectwriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

// The 3 bytes are the ".tp" suffix added to the name.
static_assert(
    TemplateFile::MaxNameBytes + 3 <= 255, "a template's file name must fit a file system's 255 bytes");

namespace
{

// Values are stored as text and read back as single-precision numbers.
double readNumber(const CProjectReader &reader, const QString &key)
{
    // A key that is missing or not a number gives 0; the float round trip means 0.1 reads back as
    // about 0.10000000149.
    return double(reader.value(key).toFloat());
}

int readSeconds(const CProjectReader &reader, const QString &key)
{
    const double value = readNumber(reader, key);
    // A NaN or infinite value becomes 0 seconds.
    if (!std::isfinite(value))
        return 0;
    // Bounded first so that rounding cannot overflow an int.
    return qRound(qBound(-1.0e6, value, 1.0e6));
}

} // namespace

namespace TemplateFile
{

NameProblem checkName(const QString &name)
{
    // trimmed() makes a name of only spaces count as Empty.
    if (name.trimmed().isEmpty())
        return NameProblem::Empty;
    // The checks run in this order and the first one found wins: "/blank" is Separator, not
    // Reserved.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return NameProblem::Separator;
    if (name.startsWith(QLatin1Char('.')))
        return NameProblem::LeadingDot;
    if (isBlankName(name))
        return NameProblem::Reserved;
    // Counted in UTF-8 bytes: 126 two-byte characters (252 bytes) pass, 127 fail.
    if (name.toUtf8().size() > MaxNameBytes)
        return NameProblem::TooLong;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.category() == QChar::Other_Control || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return NameProblem::BadCharacter;
        // A valid surrogate pair is one character and its low half is skipped; a high half at the
        // end, or a lone low half, is refused.
        if (c.isHighSurrogate()) {
            if (i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate())
                return NameProblem::BadCharacter;
            ++i;
        } else if (c.isLowSurrogate()) {
            return NameProblem::BadCharacter;
        }
    }
    return NameProblem::None;
}

bool isBlankName(const QString &name)
{
    return name.compare(QLatin1String("blank"), Qt::CaseInsensitive) == 0;
}

TemplateContent read(QIODevice *device)
{
    CProjectReader reader(device);
    reader.parse();
    TemplateContent t;
    t.fixtureName = reader.value(QStringLiteral("fixtureName")).toString();
    // The path is reduced to a bare name, so a template can never point outside the folder.
    t.image = pictureName(reader.value(QStringLiteral("image")).toString());
    t.params.pressureTarget = readNumber(reader, QStringLiteral("airPressure"));
    t.params.pressureMin = readNumber(reader, QStringLiteral("pressureReference"));
    t.params.pressureHoldTime = readSeconds(reader, QStringLiteral("pressureHoldTime"));
    t.params.vacuumTarget = readNumber(reader, QStringLiteral("airVacuum"));
    t.params.vacuumMin = readNumber(reader, QStringLiteral("vacuumReference"));
    t.params.vacuumHoldTime = readSeconds(reader, QStringLiteral("vacuumHoldTime"));
    return t;
}

bool write(const QString &fileName, const TemplateContent &content, QString *error)
{
    // Logs, fills error when given and returns false, so each check below can return fail(...)
    // directly.
    const auto fail = [&](const QString &reason) {
        qDebug().noquote() << "cannot write template" << fileName << ":" << reason;
        if (error)
            *error = reason;
        return false;
    };
    // Serialised into memory first, so a writer failure leaves the file on disk untouched.
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    CProjectWriter writer(&document);
    writer.setValue(QStringLiteral("fixtureName"), content.fixtureName);
    writer.setValue(QStringLiteral("image"), content.image);
    writer.setValue(QStringLiteral("airPressure"), content.params.pressureTarget);
    writer.setValue(QStringLiteral("pressureReference"), content.params.pressureMin);
    writer.setValue(QStringLiteral("pressureHoldTime"), content.params.pressureHoldTime);
    writer.setValue(QStringLiteral("airVacuum"), content.params.vacuumTarget);
    writer.setValue(QStringLiteral("vacuumReference"), content.params.vacuumMin);
    writer.setValue(QStringLiteral("vacuumHoldTime"), content.params.vacuumHoldTime);
    // A name or value XML cannot hold leaves a broken document: keep the old file.
    if (!writer.write())
        return fail(QCoreApplication::translate("TemplateFile", "text XML cannot hold"));

    const QFileInfo info(fileName);
    // A folder or other non-file at the path is refused instead of being replaced.
    if (info.exists() && !info.isFile())
        return fail(QCoreApplication::translate("TemplateFile", "not a file"));
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(fileName);
    // A buffered QSaveFile loses a short write (a full disk) at commit and
    // reports success, so write unbuffered and compare the count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)
        || file.write(document.data()) != document.size() || !file.commit())
        return fail(file.errorString());
    return true;
}

QString pictureName(const QString &path)
{
    // Whichever separator comes last wins: "C:\pics/a.png" gives "a.png". With neither, cut is -1
    // and mid(0) keeps the whole text.
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1);
    // These would name the folder itself or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString imageFor(const QString &picturePath)
{
    const QString name = pictureName(picturePath);
    // An empty path, or "." or "..", saves "undefined.png".
    return name.isEmpty() ? QStringLiteral("undefined.png") : name;
}

} // namespace TemplateFile
