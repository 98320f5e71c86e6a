/*
 * A table model that reads the results of a store page by page, using the last row held as a
 * bookmark. setFilter() resets the model and reads the first page. The view's fetchMore() then
 * appends later pages until a short page, an error or the filter's limit ends them. Each row is a
 * list of values indexed by ResultStore's column numbers. Header texts set by the caller win over
 * the SQL column names.
 */
#include "resultlistmodel.h"

#include <QSqlField>

namespace
{
// In ResultStore's column order; record() names its fields with these, and headerData() shows them
// when no header text was set.
const char *const kColumnNames[ResultStore::ColumnCount]
    = { "id", "time_utc", "fixture", "serial_number", "verdict", "mode", "pressure_leak_rate",
          "vacuum_leak_rate", "operator_name", "host", "port", "sample_count" };
}

ResultListModel::ResultListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

bool ResultListModel::setFilter(ResultStore *store, const ResultFilter &filter, QString *error)
{
    beginResetModel();
    m_store = store;
    m_filter = filter;
    m_rows.clear();
    m_error.clear();
    // Without an open store the model is empty and reports an error, and canFetchMore() stays
    // false until setFilter() is called again.
    m_atEnd = !m_store || !m_store->isOpen();
    if (!m_atEnd) {
        m_rows = readPage();
    } else {
        m_error = QStringLiteral("The results database is not open.");
    }
    endResetModel();
    if (error)
        *error = m_error;
    return m_error.isEmpty();
}

void ResultListModel::clear()
{
    beginResetModel();
    m_store = nullptr;
    m_rows.clear();
    m_atEnd = true;
    endResetModel();
}

QVector<QVariantList> ResultListModel::readPage()
{
    int count = PageSize;
    // A limit caps the last page: with a limit of 600 and 512 rows held, the page asks for
    // min(256, 88) = 88 rows.
    if (m_filter.limit > 0)
        count = qMin(count, m_filter.limit - m_rows.size());
    if (count <= 0) {
        m_atEnd = true;
        return {};
    }
    qint64 afterTime = 0;
    QString afterId;
    // The next page starts after the last row held, by its time and id; the first page passes 0
    // and an empty id.
    if (!m_rows.isEmpty()) {
        afterTime = m_rows.last().at(ResultStore::ColTime).toLongLong();
        afterId = m_rows.last().at(ResultStore::ColId).toString();
    }
    QString error;
    const QVector<QVariantList> page = m_store->listPage(m_filter, afterTime, afterId, count, &error);
    m_error = error;
    // A page shorter than asked means the store has no more rows; an error also stops further
    // fetching.
    m_atEnd = page.size() < count || !error.isEmpty();
    return page;
}

bool ResultListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd && m_store && m_store->isOpen();
}

void ResultListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const QVector<QVariantList> page = readPage();
    // An empty page inserts nothing; beginInsertRows() with a last row before the first would be
    // an invalid range.
    if (page.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + page.size() - 1);
    m_rows += page;
    endInsertRows();
}

int ResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int ResultListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ResultStore::ColumnCount);
}

QVariant ResultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ResultStore::ColumnCount)
        return QVariant();
    // Only display and edit roles carry values; every other role gets an empty QVariant.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return m_rows.at(index.row()).at(index.column());
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const auto it = m_headers.constFind(section);
        if (it != m_headers.constEnd())
            return it.value();
        if (section >= 0 && section < ResultStore::ColumnCount)
            return QString::fromLatin1(kColumnNames[section]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ResultListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= ResultStore::ColumnCount)
        return false;
    m_headers.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

QSqlRecord ResultListModel::record(int row) const
{
    QSqlRecord rec;
    for (int c = 0; c < ResultStore::ColumnCount; ++c) {
        QSqlField field(QString::fromLatin1(kColumnNames[c]));
        // A row out of range gives the named fields without values.
        if (row >= 0 && row < m_rows.size())
            field.setValue(m_rows.at(row).at(c));
        rec.append(field);
    }
    return rec;
}

QUuid ResultListModel::id(int row) const
{
    // A row out of range gives a null QUuid.
    return row >= 0 && row < m_rows.size() ? QUuid(m_rows.at(row).at(ResultStore::ColId).toString())
                                           : QUuid();
}
