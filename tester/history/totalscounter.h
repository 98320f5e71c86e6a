#pragma once

#include "resultstore.h"

#include <QObject>
#include <QStringList>

#include <memory>

// One count's answer, handed to the asking thread as a whole.
struct HistoryCount {
    quint64 ticket = 0;
    ResultTotals totals;
    QStringList fixtures;
};
Q_DECLARE_METATYPE(HistoryCount)

// Counts the totals of a filter and lists the fixtures, on a store connection of
// its own, in the thread it is moved to: over a long history that takes longer
// than the first page of rows, which shows meanwhile. Each request carries a
// ticket that comes back with its answer, so the asker can drop stale answers.
class TotalsCounter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TotalsCounter() override;

public slots:
    void count(quint64 ticket, const StoreSettings &settings, const ResultFilter &filter);

signals:
    void counted(const HistoryCount &answer);

private:
    std::unique_ptr<ResultStore> store;
};
