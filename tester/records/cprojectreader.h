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
    // A real template is a few hundred bytes, three levels deep. Larger or
    // deeper documents are hostile or broken, and reading them unchecked costs
    // memory in proportion to their depth.
    static constexpr qint64 MaxDocumentBytes = 1024 * 1024;
    static constexpr int MaxDepth = 16;

    // Takes all remaining bytes of the open device at once; the device is not used afterwards.
    // A document larger than MaxDocumentBytes is not taken at all: parse() then finds nothing.
    explicit CProjectReader(QIODevice *device, QObject *parent = nullptr);
    ~CProjectReader() override;

    // True for a file that is too large to be read as a template (logged), so
    // that a list of templates can leave it out like a file that cannot be opened.
    static bool isTooLarge(const QString &fileName);
    // Whether the device given to the constructor held more than MaxDocumentBytes.
    bool tooLarge() const { return tooLarge_; }

    // Stops at the end of the root element or at the first XML error, keeping what it read.
    void parse();
    // An invalid variant when the document held no such property.
    QVariant value(const QString &key) const;

private:
    void readMembers();
    void readItems();
    void readChildren(QLatin1String childName);
    void readProperty();
    void skipElement(int depth);

    std::unique_ptr<QXmlStreamReader> reader;
    QMap<QString, QVariant> properties;
    bool tooLarge_ = false;
};
