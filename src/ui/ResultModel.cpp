/*
 * Holds a statement's result for a grid view and reads its rows in pages as the view asks for
 * more. Open takes the column titles and type oids and notes which stream of the connection the
 * rows belong to. The rows are fetched only while that stream is still open under the same id,
 * checked by StreamIsOurs. Cells become editable only when a writer is set, and an edit is stored
 * only after the writer accepts it.
 */
#include "ui/ResultModel.h"

#include "base/Exception.h"
#include "platform/PgConnection.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

TResultModel::TResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void TResultModel::Open(TDBConnection* connection, const TDBStatementStart& start)
{
    beginResetModel();
    m_connection = connection;
    // The id tells this result's stream apart from any later statement's stream on the same
    // connection.
    m_stream = connection->StreamId();
    m_titles = start.Columns;
    m_types = start.ColumnTypeOids;
    m_rows.clear();
    m_writer = nullptr;
    // A statement whose stream is already closed has no rows left to read, so the model is
    // complete from the start.
    m_complete = !connection->StreamOpen();
    endResetModel();
    if (!m_complete)
        fetchMore(QModelIndex());
}

void TResultModel::Clear()
{
    beginResetModel();
    m_connection = nullptr;
    m_titles.clear();
    m_types.clear();
    m_rows.clear();
    m_writer = nullptr;
    m_complete = true;
    endResetModel();
}

bool TResultModel::StreamIsOurs() const
{
    return m_connection && m_connection->StreamOpen() && m_connection->StreamId() == m_stream;
}

int TResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant TResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QVariant& v = m_rows.at(index.row()).at(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (v.isNull())
            return role == Qt::DisplayRole ? QStringLiteral("(null)") : QVariant();
        QString text = v.toString();
        // One line per cell in the grid; the whole text opens in the viewer.
        if (role == Qt::DisplayRole && text.size() > 200)
            text = text.left(200) + QStringLiteral("…");
        return text;
    }
    // NULL cells are drawn in the palette's disabled text colour so that they stand apart from
    // real text.
    if (role == Qt::ForegroundRole && v.isNull())
        return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    return {};
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    // Row 0 is headed 1, row 1 is headed 2, and so on.
    return section + 1; // the record number
}

bool TResultModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_complete && StreamIsOurs();
}

void TResultModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || m_complete)
        return;
    if (!StreamIsOurs()) {
        m_complete = false;
        return;
    }
    QList<QVariantList> page;
    try {
        // On a failed fetch the page stays empty, and the stream state checked below decides
        // whether more fetching is possible.
        page = m_connection->FetchRows(PageRows);
    } catch (const std::exception& e) {
        if (OnFetchError)
            OnFetchError(ExceptionMessage(e));
    }
    // Complete becomes true only when the stream closed while its id is still ours, which means
    // every row was read. When another statement took the connection, Complete stays false, and
    // StreamIsOurs stops any further fetching.
    if (!m_connection->StreamOpen() || m_connection->StreamId() != m_stream)
        m_complete = !m_connection->StreamOpen() && m_connection->StreamId() == m_stream;
    if (!page.isEmpty()) {
        // With 400 rows held and a page of 200, rows 400 to 599 are inserted.
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.size() - 1));
        m_rows.append(page);
        endInsertRows();
    }
}

void TResultModel::FetchAll()
{
    while (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_writer && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TResultModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_writer || !index.isValid() || role != Qt::EditRole)
        return false;
    // An editor closed without a change writes nothing: no trigger fires,
    // and a NULL cell left empty stays NULL.
    const QVariant current = m_rows.value(index.row()).value(index.column());
    const QString text = value.toString();
    if ((current.isNull() && text.isEmpty()) || (!current.isNull() && current.toString() == text))
        return true;
    if (!m_writer(index.row(), index.column(), value))
        return false;
    // The cell keeps the text form of the value, as rows read from the connection would show it.
    m_rows[index.row()][index.column()] = value.toString();
    emit dataChanged(index, index);
    return true;
}
