#pragma once

#include <QSqlQueryModel>

// The history table over ResultStore::listQuery(): rows are fetched from the
// database as the view scrolls to them (QSqlQueryModel fetches in chunks).
// Times are shown local, leak rates in Pa/s, verdicts in their colour.
class ResultTableModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    explicit ResultTableModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Sets the column titles; call after every setQuery.
    void setHeaders();
};
