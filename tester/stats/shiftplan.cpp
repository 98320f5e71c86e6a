/*
 * Assigns local times to the line's shifts. A plan holds a sorted, duplicate-free list of start
 * times, set from text by setStarts or from config.ini by fromConfig. shiftOf maps a local date
 * and time to the shift that contains it, with the early hours going to the last shift of the day
 * before.
 */
#include "shiftplan.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

ShiftPlan::ShiftPlan()
    : m_starts { QTime(6, 0), QTime(14, 0), QTime(22, 0) }
{
}

bool ShiftPlan::setStarts(const QStringList &starts, QString *error)
{
    QVector<QTime> times;
    for (const QString &text : starts) {
        const QString t = text.trimmed();
        if (t.isEmpty())
            continue;
        // "H:mm" is tried first, then the form with seconds; the first text that reads as neither
        // stops the whole list and leaves m_starts unchanged.
        QTime time = QTime::fromString(t, QStringLiteral("H:mm"));
        if (!time.isValid())
            time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
        if (!time.isValid()) {
            if (error)
                *error = QStringLiteral("\"%1\" is not a time of day (HH:mm)").arg(t);
            return false;
        }
        // A time given twice, such as "06:00" twice, is kept once.
        if (!times.contains(time))
            times.append(time);
    }
    if (times.isEmpty()) {
        if (error)
            *error = QStringLiteral("no shift start times");
        return false;
    }
    std::sort(times.begin(), times.end());
    m_starts = times;
    return true;
}

ShiftPlan ShiftPlan::fromConfig(const QString &configIniPath, QString *error)
{
    ShiftPlan plan;
    // A missing file or a missing key is not an error: the default plan comes back with *error
    // untouched.
    if (configIniPath.isEmpty() || !QFileInfo::exists(configIniPath))
        return plan;
    const QSettings ini(configIniPath, QSettings::IniFormat);
    const QVariant value = ini.value(QStringLiteral("shifts/starts"));
    if (!value.isValid())
        return plan;
    QString why;
    // One start reads as a text, several as a list.
    if (!plan.setStarts(value.toStringList(), &why) && error)
        *error
            = QStringLiteral("[shifts] starts in %1: %2; using 06:00, 14:00, 22:00").arg(configIniPath, why);
    return plan;
}

ShiftPlan::Shift ShiftPlan::shiftOf(const QDateTime &localTime) const
{
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // The last start at or before the time of day; before the first start of
    // the day, the last shift of the day before is still on.
    auto after = std::upper_bound(m_starts.begin(), m_starts.end(), time);
    if (after == m_starts.begin())
        return { date.addDays(-1), m_starts.last() };
    return { date, *(after - 1) };
}
