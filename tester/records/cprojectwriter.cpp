/*
 * Collects named values and writes them as an XML template: a root "Kelvane" element with version
 * 1.0, an "Information" section of Member elements and a "Parameter" section of Item elements.
 * Each element carries the property name as spelled in the tables and the value as text. setValue
 * stores keys upper-cased, and write() looks each table row up by its upper-cased first column.
 * Only keys found in the tables are written, in table order; any other key is kept but never
 * reaches the document.
 */
#include "cprojectwriter.h"

#include <QDebug>
#include <QXmlStreamWriter>

namespace
{

// Upper-cased key, then the property name as the document spells it, in document order.
const char *const MemberNames[][2] = {
    { "FIXTURENAME", "fixtureName" },
    { "IMAGE", "Image" },
};
// The six Parameter items, looked up the same way as MemberNames.
const char *const ItemNames[][2] = {
    { "AIRPRESSURE", "airPressure" },
    { "PRESSUREHOLDTIME", "pressureHoldTime" },
    { "PRESSUREREFERENCE", "pressureReference" },
    { "AIRVACUUM", "airVacuum" },
    { "VACUUMHOLDTIME", "vacuumHoldTime" },
    { "VACUUMREFERENCE", "vacuumReference" },
};

} // namespace

CProjectWriter::CProjectWriter(QIODevice *device, QObject *parent)
    : QObject(parent)
    , writer(std::make_unique<QXmlStreamWriter>(device))
{
    // Only adds indentation and line breaks between elements; the text inside Member and Item
    // elements is unchanged.
    writer->setAutoFormatting(true);
}

CProjectWriter::~CProjectWriter()
{
    qDebug("~CProjectWriter");
}

void CProjectWriter::setValue(const QString &key, const QVariant &value)
{
    // For example, setValue("airPressure", 5) stores "AIRPRESSURE", which writeParameter emits as
    // an Item with property "airPressure" and text "5".
    properties.insert(key.toUpper(), value);
}

bool CProjectWriter::write()
{
    writer->writeStartDocument();
    writer->writeStartElement(QStringLiteral("Kelvane"));
    writer->writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeInformation();
    writeParameter();
    writer->writeEndElement();
    writer->writeEndDocument();
    // The writer's error flag stays set once any earlier write fails, so one check after the end
    // document covers the whole sequence.
    if (writer->hasError()) {
        qDebug() << "template document not written whole";
        return false;
    }
    return true;
}

void CProjectWriter::writeInformation()
{
    writer->writeStartElement(QStringLiteral("Information"));
    // A missing key writes no element, but the Information element is still written, possibly
    // empty.
    for (const auto &names : MemberNames) {
        const auto it = properties.constFind(QLatin1String(names[0]));
        if (it != properties.constEnd()) {
            writer->writeStartElement(QStringLiteral("Member"));
            writer->writeAttribute(QStringLiteral("property"), QLatin1String(names[1]));
            // A value with no string conversion is written as empty text.
            writer->writeCharacters(it.value().toString());
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
}

void CProjectWriter::writeParameter()
{
    writer->writeStartElement(QStringLiteral("Parameter"));
    for (const auto &names : ItemNames) {
        const auto it = properties.constFind(QLatin1String(names[0]));
        if (it != properties.constEnd()) {
            writer->writeStartElement(QStringLiteral("Item"));
            writer->writeAttribute(QStringLiteral("property"), QLatin1String(names[1]));
            writer->writeCharacters(it.value().toString());
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
}
