#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>

// A PDF's words as a reader would copy them (poppler's pdftotext), with runs
// of blanks made one; empty when it cannot be read.
inline QString pdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-enc"), QStringLiteral("UTF-8"), fileName, QStringLiteral("-") });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput())
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// The number of pages pdfinfo counts; -1 when it cannot be read.
inline int pdfPages(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { fileName });
    if (!p.waitForFinished(20000))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
