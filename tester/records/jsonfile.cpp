#include "jsonfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

JsonFile::~JsonFile()
{
    qDebug("~JsonFile");
}

int JsonFile::write(const QString &fileName)
{
    // Decide before opening: a refused value must not cost the operator the old file.
    QJsonDocument doc;
    if (m_value.isObject())
        doc.setObject(m_value.toObject());
    else if (m_value.isArray())
        doc.setArray(m_value.toArray());
    else {
        m_error = QStringLiteral("the record is not a JSON object");
        return -3;
    }

    // The old file is only replaced once the new one is complete on disk.
    m_error.clear();
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        m_error = QStringLiteral("not a file");
        return -3;
    }
    QSaveFile file(fileName);
    // Unbuffered: a buffered save file can lose a short write (a full disk)
    // and still commit what it had.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        qDebug("can't open file");
        m_error = file.errorString();
        return -3;
    }
    const QByteArray text = doc.toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size() || !file.commit()) {
        qDebug("can't open file");
        m_error = file.errorString();
        return -3;
    }
    return 0;
}

int JsonFile::read(const QString &fileName)
{
    QFile file(fileName);
    // Binary mode: a CR is JSON whitespace, and a raw CR inside a string is
    // invalid either way, so text mode would only cost time on large records.
    if (!file.open(QIODevice::ReadOnly))
        return -4;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (doc.isArray())
        m_value = doc.array();
    else if (doc.isObject())
        m_value = doc.object();
    return 0;
}
