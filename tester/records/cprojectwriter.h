#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QIODevice;
class QXmlStreamWriter;

// Collects named values and writes them as a template document: the fixture's
// name and picture under "Information", its six test values under "Parameter".
class CProjectWriter : public QObject
{
    Q_OBJECT
public:
    explicit CProjectWriter(QIODevice *device, QObject *parent = nullptr);
    ~CProjectWriter() override;

    // Keys are matched without regard to case; a later value replaces an earlier one.
    void setValue(const QString &key, const QVariant &value);
    // False when the document could not be written whole: the device refused
    // bytes, or a value held text that XML cannot carry (an unpaired surrogate).
    bool write();

private:
    void writeInformation();
    void writeParameter();

    std::unique_ptr<QXmlStreamWriter> writer;
    QMap<QString, QVariant> properties;
};
