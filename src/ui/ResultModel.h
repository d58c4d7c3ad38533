#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

class TDBConnection;
struct TDBStatementStart;

// The rows of a statement for a grid, read from the connection a page at a
// time as the grid scrolls (canFetchMore / fetchMore). Once the connection
// is used for something else, the rest of the result is gone and the model
// says so (Complete stays false). Read-only unless a writer is set: then an
// edited cell goes to the writer, and the cell changes only when it succeeds.
class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 200;

    explicit TResultModel(QObject* parent = nullptr);

    // A result whose rows the connection holds (StartStatement just ran).
    void Open(TDBConnection* connection, const TDBStatementStart& start);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const QStringList& Titles() const { return m_titles; }
    const QList<QVariantList>& Rows() const { return m_rows; }
    const QList<unsigned>& TypeOids() const { return m_types; }
    bool Complete() const { return m_complete; }
    // Reads every remaining row (a copy of everything asks for it).
    void FetchAll();
    // Raises the server's message when a page cannot be read.
    std::function<void(const QString& message)> OnFetchError;

    // Writes one edited value; answers false (and has said why) when refused.
    using Writer = std::function<bool(int row, int column, const QVariant& value)>;
    void SetWriter(Writer writer) { m_writer = std::move(writer); }
    bool Editable() const { return static_cast<bool>(m_writer); }

private:
    bool StreamIsOurs() const;

    TDBConnection* m_connection = nullptr;
    quint64 m_stream = 0;
    QStringList m_titles;
    QList<unsigned> m_types;
    QList<QVariantList> m_rows;
    bool m_complete = true;
    Writer m_writer;
};
