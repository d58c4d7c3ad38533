/*
 * Implements the wrapping readers. The column selector maps each of its columns to one inner
 * column, or to -1 for none, and resolves selected names against the inner reader once it is open.
 * The row window shifts record numbers by its start and ends at its limit. The adapter keeps one
 * selector at a time.
 */
#include "engine/FilterDataReader.h"

#include <QHash>

#include <algorithm>

QString TFilterDataReader::GetDescription() const
{
    return QStringLiteral("FilterDataReader class ") + ClassName() + QStringLiteral("\r\n ")
        + m_inner->GetDescription();
}

TPartColumnDataReader::TPartColumnDataReader(TDataReader* inner, const QStringList& columnIndexes,
                                             const QStringList& names)
    : TFilterDataReader(inner), m_indexTexts(columnIndexes), m_names(names)
{
    m_indexes.reserve(columnIndexes.size());
    // Text that is no number, such as "x" or an empty entry, becomes -1, so the column reads as
    // absent unless a name resolves it later.
    for (const QString& text : columnIndexes) {
        bool ok = false;
        const int i = text.trimmed().toInt(&ok);
        m_indexes.append(ok ? i : -1);
    }
}

void TPartColumnDataReader::Open()
{
    Inner()->Open();
    // Names can only be resolved after the inner reader is open, because its columns follow its
    // first records.
    ResolveNames();
}

void TPartColumnDataReader::ResolveNames()
{
    if (m_names.isEmpty())
        return;
    QHash<QString, int> inner;
    for (int i = 0; i < Inner()->ColumnCount(); ++i)
        inner.insert(Inner()->ColumnName(i), i);
    // Entries past the shorter list keep their parsed position, and an entry with an empty name
    // keeps its position too.
    for (int i = 0; i < m_indexes.size() && i < m_names.size(); ++i) {
        const QString& name = m_names.at(i);
        if (name.isEmpty())
            continue;
        const int at = inner.value(name, -1);
        // A name the inner reader lacks is added to it; if that add answers -1, the entry reads as
        // absent.
        m_indexes[i] = at >= 0 ? at : Inner()->AddColumn(name);
    }
}

int TPartColumnDataReader::AddColumn(const QString& name)
{
    const int inner = Inner()->AddColumn(name);
    if (inner < 0)
        return -1;
    // An inner column that is already selected answers its existing position instead of a
    // duplicate; for example, inner 3 held at position 1 answers 1.
    const int at = int(m_indexes.indexOf(inner));
    if (at >= 0)
        return at;
    m_indexes.append(inner);
    m_indexTexts.append(QString::number(inner));
    // Names grow only when selection is by name, so that they stay parallel to the positions.
    if (!m_names.isEmpty())
        m_names.append(name);
    return int(m_indexes.size()) - 1;
}

QString TPartColumnDataReader::ColumnName(int index) const
{
    const int inner = m_indexes.at(index);
    return inner < 0 ? QString() : Inner()->ColumnName(inner);
}

QString TPartColumnDataReader::Forward(int index, QString (TDataReader::*get)(int) const, const QString& absent) const
{
    const int inner = m_indexes.at(index);
    return inner < 0 ? absent : (Inner()->*get)(inner);
}

QString TPartColumnDataReader::ColumnValue(int index) const
{
    return Forward(index, &TDataReader::ColumnValue, NullText());
}

QString TPartColumnDataReader::FilteredValue(int index) const
{
    return Forward(index, &TDataReader::FilteredValue, NullText());
}

QString TPartColumnDataReader::JsonValue(int index) const
{
    return Forward(index, &TDataReader::JsonValue, NullText());
}

QString TPartColumnDataReader::BytesValue(int index) const
{
    return Forward(index, &TDataReader::BytesValue, QString()); // a null text is the bytes' null
}

QString TPartColumnDataReader::SampleValue(int index) const
{
    return Forward(index, &TDataReader::SampleValue, NullText());
}

TValueType TPartColumnDataReader::ColumnType(int index) const
{
    const int inner = m_indexes.at(index);
    return inner < 0 ? TValueType::Null : Inner()->ColumnType(inner);
}

bool TPartColumnDataReader::RawValue(int index, TRawValue* value) const
{
    const int inner = m_indexes.at(index);
    if (inner >= 0)
        return Inner()->RawValue(inner, value);
    *value = TRawValue(); // a name the source lacks reads as an absent field
    return true;
}

TPartColumnDataReader* TPartColumnDataReaderAdapter::GetReader(TDataReader* inner, const QStringList& columnIndexes,
                                                               const QStringList& names)
{
    // The old selector is destroyed before the new one is built.
    m_reader.reset();
    m_reader = std::make_unique<TPartColumnDataReader>(inner, columnIndexes, names);
    return m_reader.get();
}

void TPartRowDataReader::Open()
{
    Inner()->Open();
    // The inner reader then stands at record start, where RecNo reads 1 (inner RecNo − start + 1).
    Inner()->GotoIndex(m_start);
}

bool TPartRowDataReader::HasRecord() const
{
    const int recNo = RecNo();
    // For example, with start 11 and limit 5, inner records 11 to 15 read as 1 to 5; inner record
    // 16 reads as 6 and ends the window.
    return recNo >= 1 && recNo <= m_limit && Inner()->HasRecord();
}

int TPartRowDataReader::RecordCount() const
{
    if (Inner()->RecordCount() < 0)
        return -1;
    // Long long arithmetic keeps count + 1 − start from overflowing. For example, with count 100,
    // start 96 and limit 10, the answer is 5; with start 120 it is −19, answered as 0.
    const long long available = static_cast<long long>(Inner()->RecordCount()) + 1 - m_start;
    const long long count = std::min<long long>(available, m_limit);
    return count < 0 ? 0 : int(count);
}
