#pragma once

#include <QJsonValue>
#include <QString>

// Moves a whole JSON document between a file and memory.
class JsonFile
{
public:
    JsonFile() = default;
    ~JsonFile();
    JsonFile(const JsonFile &) = delete;
    JsonFile &operator=(const JsonFile &) = delete;

    // 0 when the document was written; -3 when the value is neither an object
    // nor an array, or when the file cannot be written.
    int write(const QString &fileName);
    // 0 when the file could be opened (even if its content is not JSON); -4
    // when it cannot be opened. Only an object or array replaces the value.
    int read(const QString &fileName);

    QJsonValue value() const { return m_value; }
    // Why the last write failed, in words an operator can act on.
    QString errorString() const { return m_error; }
    void setValue(const QJsonValue &value) { m_value = value; }

private:
    QJsonValue m_value;
    QString m_error;
};
