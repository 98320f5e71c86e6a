#include "cprojectreader.h"

#include <QDebug>
#include <QIODevice>
#include <QXmlStreamReader>

CProjectReader::CProjectReader(QIODevice *device, QObject *parent)
    : QObject(parent)
    , reader(std::make_unique<QXmlStreamReader>())
{
    if (device)
        reader->addData(device->readAll());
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
            reader->skipCurrentElement();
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
            reader->skipCurrentElement();
    }
}

void CProjectReader::readProperty()
{
    const QXmlStreamAttributes attributes = reader->attributes();
    if (!attributes.hasAttribute(QLatin1String("property"))) {
        reader->skipCurrentElement();
        return;
    }
    const QString key = attributes.value(QLatin1String("property")).toString().toUpper();
    // A child element inside an item is an error that ends the reading.
    const QString text = reader->readElementText();
    if (!reader->hasError())
        properties.insert(key, text);
}
