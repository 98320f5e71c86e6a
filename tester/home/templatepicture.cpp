/*
 * Checks a picture's pixel size from its header and copies a picture into a template folder as a
 * fixed-size preview. copyPicture asks pictureFits before decoding anything, then scales the
 * picture, encodes it in memory in the format its name's suffix gives, and writes the bytes
 * through a save file.
 */
#include "templatepicture.h"

#include "templatefile.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace
{

// Every copied picture is stretched to this size with its aspect ratio ignored, so a 360 x 360
// picture comes out 180 x 250.
const int PictureWidth = 180;
const int PictureHeight = 250;

} // namespace

namespace TemplateFile
{

bool pictureFits(const QString &path, const char *use, QSize *size)
{
    // QImageReader takes the size from the header; an unreadable file gives an invalid size, which
    // passes.
    const QSize found = QImageReader(path).size();
    if (size)
        *size = found;
    if (!found.isValid() || (found.width() <= MaxPictureSide && found.height() <= MaxPictureSide))
        return true;
    qWarning().noquote().nospace() << "picture " << path << " is " << found.width() << " x " << found.height()
                                   << " pixels, more than " << MaxPictureSide << " x " << MaxPictureSide
                                   << ": " << use;
    return false;
}

void copyPicture(const QString &picturePath, const QString &dir)
{
    const QString name = pictureName(picturePath);
    // When pictureName gives no name, nothing is copied.
    if (name.isEmpty())
        return;
    const QString destination = QDir(dir).filePath(name);
    qDebug().noquote() << name;
    // A picture of that name may belong to another template: never replace it.
    if (QFileInfo::exists(destination))
        return;
    if (!pictureFits(picturePath, "not copied"))
        return;
    const QImage picture(picturePath);
    if (picture.isNull()) {
        qDebug().noquote() << "picture cannot be read, not copied:" << picturePath;
        return;
    }
    // Encoding into memory first means a failed encode leaves no file at the destination.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter imageWriter(&encoded, QFileInfo(name).suffix().toLatin1());
    if (!imageWriter.write(
            picture.scaled(PictureWidth, PictureHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation))) {
        qDebug().noquote() << "cannot encode picture" << destination << ":" << imageWriter.errorString();
        return;
    }
    // QSaveFile replaces the destination only on commit, so a failed write leaves no partial
    // picture.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || file.write(encoded.data()) != encoded.size() || !file.commit())
        qDebug().noquote() << "cannot write picture" << destination << ":" << file.errorString();
}

} // namespace TemplateFile
