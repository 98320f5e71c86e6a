#pragma once

#include <QSize>
#include <QString>

// The pictures of the template folder: decoding them needs the GUI library,
// which reading and writing the templates themselves does not.
namespace TemplateFile
{

// The largest picture, in pixels each way, that is decoded: a larger one would
// take gigabytes for a 180 x 250 preview.
constexpr int MaxPictureSide = 4096;

// Whether the picture's size, read from its header without decoding it, is
// within MaxPictureSide each way; a picture whose size cannot be read counts
// as fitting (its decoding fails on its own). When it does not fit, a log line
// says so, naming `use` (what the picture was for).
bool pictureFits(const QString &path, const char *use, QSize *size = nullptr);

// Copies the picture into the folder as a 180 x 250 image under its own file
// name, unless a file of that name is there already.
void copyPicture(const QString &picturePath, const QString &dir);

} // namespace TemplateFile
