#include "totalscounter.h"

#include <QDebug>

TotalsCounter::~TotalsCounter() = default;

void TotalsCounter::count(quint64 ticket, const StoreSettings &settings, const ResultFilter &filter)
{
    // The connection stays open for the next count; one that failed to open is
    // tried again then.
    if (!store) {
        auto opened = std::make_unique<ResultStore>();
        QString error;
        if (!opened->open(settings, &error)) {
            qWarning() << "history: totals not counted:" << error;
            HistoryCount nothing;
            nothing.ticket = ticket;
            emit counted(nothing);
            return;
        }
        store = std::move(opened);
    }
    HistoryCount answer;
    answer.ticket = ticket;
    QString error;
    answer.totals = store->totals(filter, &error);
    if (!error.isEmpty())
        qWarning() << "history: totals not counted:" << error;
    answer.fixtures = store->fixtures();
    emit counted(answer);
}
