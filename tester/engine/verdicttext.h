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
    // A run that ended without a verdict (ResultVerdict).
    QT_TRANSLATE_NOOP("Verdict", "stopped"),
    QT_TRANSLATE_NOOP("Verdict", "link lost"),
};

// The modes a run is stored with (ResultMode), kept in English like the verdicts.
constexpr const char *ModeContext = "Mode";
constexpr const char *Modes[] = {
    QT_TRANSLATE_NOOP("Mode", "pressure"),
    QT_TRANSLATE_NOOP("Mode", "vacuum"),
    QT_TRANSLATE_NOOP("Mode", "combined"),
};

// The stored text as the operator reads it; any other text (a countdown such as
// "12s") comes back unchanged.
inline QString shown(const QString &stored)
{
    return QCoreApplication::translate(Context, stored.toUtf8().constData());
}

// The stored mode as the operator reads it.
inline QString shownMode(const QString &stored)
{
    return QCoreApplication::translate(ModeContext, stored.toUtf8().constData());
}
} // namespace VerdictText
