#pragma once

#include "resultstore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlRecord>
#include <QVector>

// The filtered results, newest first, read from the store a page at a time as
// a view scrolls (canFetchMore/fetchMore), on SQLite and PostgreSQL alike.
//
// Prefer it to a QSqlQueryModel over ResultStore::listQuery(): Qt's PostgreSQL
// driver reads a whole result into memory before the first row can show
// (results_bench, 1,000,000 rows: 2.5 s and every row held), while this model
// asks for 256 rows at a time on either database.
//
// Stands in for QSqlQueryModel where the history uses it: record(row) gives
// the row with its columns named as ListColumn's SQL columns, and header texts
// set with setHeaderData() are kept. The store must stay open, in this
// model's thread, while the model is in use; clear() lets go of it.
class ResultListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const int PageSize = 256;

    explicit ResultListModel(QObject *parent = nullptr);

    // Lists the results of store that pass filter; reads the first page.
    bool setFilter(ResultStore *store, const ResultFilter &filter, QString *error = nullptr);
    void clear();
    QString lastError() const { return m_error; }

    QSqlRecord record(int row) const;
    QUuid id(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(
        int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    QVector<QVariantList> readPage();

    ResultStore *m_store = nullptr;
    ResultFilter m_filter;
    QVector<QVariantList> m_rows;
    bool m_atEnd = true;
    QString m_error;
    QHash<int, QVariant> m_headers;
};
