#include "lazyiconengine.h"

#include "templatepicture.h"

#include <QImageReader>
#include <QPainter>

LazyIconEngine::LazyIconEngine(const QString &fileName)
    : fileName(fileName)
{
}

void LazyIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap LazyIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return loaded().pixmap(size, mode, state);
}

QSize LazyIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    if (decoded)
        return picture.actualSize(size, mode, state);
    // As a decoded icon answers: the picture's size, scaled down to fit, never up.
    QSize actual = pictureSize();
    if (actual.width() > size.width() || actual.height() > size.height())
        actual.scale(size, Qt::KeepAspectRatio);
    return actual;
}

QIconEngine *LazyIconEngine::clone() const
{
    return new LazyIconEngine(*this);
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}

void LazyIconEngine::virtual_hook(int id, void *data)
{
    if (id == QIconEngine::IsNullHook)
        *static_cast<bool *>(data) = decoded ? picture.isNull() : !pictureSize().isValid();
    else
        QIconEngine::virtual_hook(id, data);
}

const QIcon &LazyIconEngine::loaded()
{
    if (!decoded) {
        decoded = true;
        // Only a picture of sensible size is decoded; a larger one leaves the icon empty.
        if (TemplateFile::pictureFits(fileName, "no icon"))
            picture = QIcon(fileName);
    }
    return picture;
}

QSize LazyIconEngine::pictureSize()
{
    if (!headerRead) {
        headerRead = true;
        // A name without suffix ("blank") is found by the reader's suffix probing.
        headerSize = QImageReader(fileName).size();
        // A picture too large to decode is drawn as none.
        if (headerSize.width() > TemplateFile::MaxPictureSide
            || headerSize.height() > TemplateFile::MaxPictureSide)
            headerSize = QSize();
    }
    return headerSize;
}
