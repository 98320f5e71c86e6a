#pragma once

#include <QCoreApplication>
#include <QString>

// Verdicts are stored in records and results, and their colour is chosen from
// them, always in English. Only where one is shown does it take the
// operator's language.
namespace VerdictText
{
constexpr const char *Context = "Verdict";

// The texts, for the translation tools.
constexpr const char *All[] = {
    QT_TRANSLATE_NOOP("Verdict", "Test pass"),
    QT_TRANSLATE_NOOP("Verdict", "Pressure fail"),
    QT_TRANSLATE_NOOP("Verdict", "Vacuum fail"),
    QT_TRANSLATE_NOOP("Verdict", "Test fail"),
    QT_TRANSLATE_NOOP("Verdict", "Test timeout"),
};

// The stored text as the operator reads it; any other text (a countdown such as
// "12s") comes back unchanged.
inline QString shown(const QString &stored)
{
    return QCoreApplication::translate(Context, stored.toUtf8().constData());
}
} // namespace VerdictText
