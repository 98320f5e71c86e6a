#include "cprojectreader.h"

#include <QDebug>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>

CProjectReader::CProjectReader(QIODevice *device, QObject *parent)
    : QObject(parent)
    , reader(std::make_unique<QXmlStreamReader>())
{
    if (!device)
        return;
    // One byte past the limit tells a large document apart without reading all of it.
    const QByteArray bytes = device->read(MaxDocumentBytes + 1);
    if (bytes.size() > MaxDocumentBytes) {
        tooLarge_ = true;
        qDebug() << "template larger than 1 MB, not read";
        return;
    }
    reader->addData(bytes);
}

bool CProjectReader::isTooLarge(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.size() <= MaxDocumentBytes)
        return false;
    qDebug().noquote() << "template larger than 1 MB, left out:" << fileName;
    return true;
}

CProjectReader::~CProjectReader()
{
    qDebug("~CProjectReader");
}

void CProjectReader::parse()
{
    // The root's name and version are not checked: older documents differ there.
    if (!reader->readNextStartElement())
        return;
    while (reader->readNextStartElement()) {
        const QStringRef name = reader->name();
        if (name.compare(QLatin1String("Information"), Qt::CaseInsensitive) == 0)
            readMembers();
        else if (name.compare(QLatin1String("Parameter"), Qt::CaseInsensitive) == 0)
            readItems();
        else
            // Skipped whole, so the elements after it are still found at this level.
            skipElement(2);
    }
}

QVariant CProjectReader::value(const QString &key) const
{
    const auto it = properties.constFind(key.toUpper());
    if (it == properties.constEnd()) {
        qDebug().noquote() << QStringLiteral("can't not find value with ") + key;
        return QVariant();
    }
    return it.value();
}

void CProjectReader::readMembers()
{
    readChildren(QLatin1String("Member"));
}

void CProjectReader::readItems()
{
    readChildren(QLatin1String("Item"));
}

void CProjectReader::readChildren(QLatin1String childName)
{
    while (reader->readNextStartElement()) {
        if (reader->name().compare(childName, Qt::CaseInsensitive) == 0)
            readProperty();
        else
            skipElement(3);
    }
}

void CProjectReader::readProperty()
{
    const QXmlStreamAttributes attributes = reader->attributes();
    if (!attributes.hasAttribute(QLatin1String("property"))) {
        skipElement(3);
        return;
    }
    const QString key = attributes.value(QLatin1String("property")).toString().toUpper();
    // A child element inside an item is an error that ends the reading.
    const QString text = reader->readElementText();
    if (!reader->hasError())
        properties.insert(key, text);
}

// Like QXmlStreamReader::skipCurrentElement(), for the element at `depth`
// (the root is 1), but an element deeper than MaxDepth ends the reading.
void CProjectReader::skipElement(int depth)
{
    int level = depth;
    while (!reader->atEnd()) {
        switch (reader->readNext()) {
        case QXmlStreamReader::StartElement:
            if (++level > MaxDepth) {
                qDebug() << "template nested deeper than" << MaxDepth << "levels, reading stopped";
                reader->raiseError(QStringLiteral("nested too deeply"));
                return;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (--level < depth)
                return;
            break;
        default:
            break;
        }
    }
}
