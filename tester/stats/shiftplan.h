#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVector>

// The shifts of a line: their start times of day, local time. A shift runs
// from its start to the next one's and belongs to the date it began on, so a
// run at 03:00 belongs to the 22:00 shift of the day before.
//
// config.ini, group [shifts]:
//   starts=06:00,14:00,22:00
class ShiftPlan
{
public:
    ShiftPlan(); // 06:00, 14:00, 22:00

    // Start times "HH:mm", in any order; false with the reason when one does
    // not read as a time (the plan is then left as it was).
    bool setStarts(const QStringList &starts, QString *error = nullptr);
    QVector<QTime> starts() const { return m_starts; }

    // The plan in a config.ini; the default plan, and the reason in *error,
    // when the file gives none or a wrong one.
    static ShiftPlan fromConfig(const QString &configIniPath, QString *error = nullptr);

    struct Shift {
        QDate date; // the day the shift began
        QTime start;
        QString name() const { return start.toString(QStringLiteral("HH:mm")); }
        bool operator==(const Shift &o) const { return date == o.date && start == o.start; }
        bool operator<(const Shift &o) const { return date != o.date ? date < o.date : start < o.start; }
    };
    Shift shiftOf(const QDateTime &localTime) const;

private:
    QVector<QTime> m_starts; // sorted, at least one
};
