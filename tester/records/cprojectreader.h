#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QIODevice;
class QXmlStreamReader;

// Reads a whole template document into named values. Element names and keys
// are matched without regard to case.
class CProjectReader : public QObject
{
    Q_OBJECT
public:
    // Takes all remaining bytes of the open device at once; the device is not used afterwards.
    explicit CProjectReader(QIODevice *device, QObject *parent = nullptr);
    ~CProjectReader() override;

    // Stops at the end of the root element or at the first XML error, keeping what it read.
    void parse();
    // An invalid variant when the document held no such property.
    QVariant value(const QString &key) const;

private:
    void readMembers();
    void readItems();
    void readChildren(QLatin1String childName);
    void readProperty();

    std::unique_ptr<QXmlStreamReader> reader;
    QMap<QString, QVariant> properties;
};
