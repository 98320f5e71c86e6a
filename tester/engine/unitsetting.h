#pragma once

#include <QString>
#include <QStringList>

// A display unit and the chart layout that goes with it. Ranges are kept as
// texts, the way files store them, and turned into numbers where used.
struct UnitSetting {
    QString unit;
    double rate = 0.0;
    QStringList xRange;
    int xTickCount = 0;
    QStringList yRange;
    int yTickCount = 0;

    // Shown value = stored value × rate; stored value = shown value ÷ rate.
    double toShown(double stored) const { return stored * rate; }
    double toStored(double shown) const { return shown / rate; }

    // The most ticks a chart axis shows usefully: one a second over the
    // 100 s the time axis shows at once. Counts from files are held to
    // 0 (none given: the axis keeps its own) .. MaxTickCount, so a damaged
    // record cannot ask an axis for millions of ticks.
    static constexpr int MaxTickCount = 101;
    static int boundedTickCount(int count)
    {
        return count < 0 ? 0 : count > MaxTickCount ? MaxTickCount : count;
    }

    bool operator==(const UnitSetting &o) const
    {
        return unit == o.unit && rate == o.rate && xRange == o.xRange && xTickCount == o.xTickCount
            && yRange == o.yRange && yTickCount == o.yTickCount;
    }
    bool operator!=(const UnitSetting &o) const { return !(*this == o); }

    static UnitSetting kPa(const QString &name = QStringLiteral("kPa"))
    {
        return { name, 1.0, { QStringLiteral("0"), QStringLiteral("100") }, 11,
            { QStringLiteral("-90"), QStringLiteral("90") }, 19 };
    }
    static UnitSetting psi(const QString &name = QStringLiteral("psi"))
    {
        return { name, 0.145038, { QStringLiteral("0"), QStringLiteral("100") }, 11,
            { QStringLiteral("-10"), QStringLiteral("10") }, 11 };
    }
};
