#pragma once

#include "resultlistmodel.h"

// The history table: rows are read from the database a page at a time as the
// view scrolls to them, on SQLite and PostgreSQL alike (a QSqlQueryModel on
// PostgreSQL would hold the whole result before showing a row). Times are
// shown local, leak rates in Pa/s, verdicts in their colour.
class ResultTableModel : public ResultListModel
{
    Q_OBJECT
public:
    explicit ResultTableModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setHeaders();
};
