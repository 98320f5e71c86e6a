#pragma once

#include "engine/testparameters.h"

#include <QString>

class QIODevice;

// What one template file holds: the fixture's name, the file name of its
// picture in the template folder, and its six values in kPa.
struct TemplateContent {
    QString fixtureName;
    QString image;
    TestParameters params;
};

// Reading and writing template files, and the rules for their names. Needs
// no GUI: the pictures are handled in templatepicture.h.
namespace TemplateFile
{

// Why a typed fixture name cannot name a template file.
enum class NameProblem {
    None,
    Empty, // empty or only blanks
    Separator, // holds "/" or "\"
    LeadingDot, // would be hidden, or climb out of the folder
    Reserved, // "blank" is the built-in empty entry
    BadCharacter, // control characters, unpaired surrogates, U+FFFE/U+FFFF
    TooLong, // more than MaxNameBytes
};
// The longest name, in UTF-8 bytes, that makes a file name ("<name>.tp" within
// the 255 bytes file systems take) and reaches the instrument whole on upload.
constexpr int MaxNameBytes = 252;
NameProblem checkName(const QString &name);

// The built-in empty entry of the list, whatever the case it is written in.
bool isBlankName(const QString &name);

// Missing keys and texts that are not numbers read as 0; hold times are
// rounded to whole seconds. The image is reduced to a bare file name, so a
// template can never point outside the template folder.
TemplateContent read(QIODevice *device);

// Writes through a temporary file, so a failed save leaves the old template
// as it was. False when the file could not be written; error, when given,
// receives the system's reason.
bool write(const QString &fileName, const TemplateContent &content, QString *error = nullptr);

// The file-name part of a path (after the last "/" or "\"); empty for "." and "..".
QString pictureName(const QString &path);

// The image value a template saved with this picture path names.
QString imageFor(const QString &picturePath);

} // namespace TemplateFile
