#pragma once

#include "formats/NumberFormat.h"
#include "formats/SampleRows.h"
#include "tables/FieldType.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TDBHelper;
class TTableStruct;
struct TRawValue;

// Builds the statements that write rows into a destination table from its
// structure: parameter names and references (dates through to_timestamp),
// INSERT / UPDATE / upsert / TRUNCATE / DELETE, and the same statements with
// a row's values as literals for a script file and for error lines. A
// literal statement is built from the literals of the row's values, never by
// replacing text in a finished statement, so a value cannot change what the
// statement does.
class TSqlCreator {
public:
    TSqlCreator();
    virtual ~TSqlCreator();

    void SetTableStruct(TTableStruct* table);
    TTableStruct* TableStruct() const { return m_table; }
    // keepLearned: the table changed during a write (a column added or
    // widened); what the columns learnt of their values (number forms, the
    // markers counted, the date parser's) stays.
    void Prepare(bool keepLearned = false);

    QString GetTableName() const;
    // Prepare, then GetLoadSql.
    QString GetWriteSql();
    // The statement for the table's load type (update, upsert, else insert)
    // from the prepared builder.
    QString GetLoadSql() const { return LoadSqlWith(m_paramRefs); }
    QString GetInsertSql() const { return InsertSqlWith(m_paramRefs); }
    // Refuses a key that names none of the written columns.
    QString GetUpdateSql() const { return UpdateSqlWith(m_paramRefs); }
    QString GetUpsertStatement() const { return UpsertSqlWith(m_paramRefs); }
    // The same statements over other expressions for the columns (one per
    // column in write order): the parameter references, or literals.
    QString LoadSqlWith(const QStringList& refs) const;
    QString InsertSqlWith(const QStringList& refs) const { return InsertHead() + InsertRowWith(refs); }
    // The INSERT up to and including "values", and one row's value list.
    QString InsertHead() const;
    // "copy <table> (<columns>) from stdin".
    QString CopyHead() const;
    // Whether every value goes in as it is (no SQL function around a
    // parameter, such as a date format's).
    bool PlainParams() const;
    // A temporary table for the rows of one array, shaped like the table
    // with text where a value goes through a function; the COPY into it; and
    // the INSERT that moves its rows into the table through those functions.
    // dropAtCommit: the table goes with the transaction it is made in.
    QString StageCreateSql(const QString& stage, bool dropAtCommit = false) const;
    // A row when two rows of the temporary table have one key as the
    // server compares them (1.0 and 1 in a numeric key).
    QString StageRepeatedKeySql(const QString& stage) const;
    // Whether COPY into the table does what INSERT does: a plain or
    // partitioned table without rules, row security or always-generated
    // identity columns. $1 is the table's name as statements write it
    // (GetTableName), bound.
    static QString CopyFitSql();
    QString StageCopySql(const QString& stage) const;
    QString StageInsertSql(const QString& stage) const;
    // Update and Upsert from the temporary table: one UPDATE … FROM for the
    // rows whose key is in the table, and (Upsert) one INSERT … SELECT of
    // the rows whose key is not.
    QString StageUpdateSql(const QString& stage) const;
    QString StageMissingInsertSql(const QString& stage) const;
    bool IsUpsert() const;
    QString UpdateKey() const;
    // The position of the update key among the columns written, or -1.
    int KeyColumn() const;
    static QString InsertRowWith(const QStringList& refs);
    QString UpdateSqlWith(const QStringList& refs) const;
    QString UpsertSqlWith(const QStringList& refs) const;
    QString GetTruncateSql() const;
    QString GetDeleteSql() const;

    const QStringList& ParamNames() const { return m_paramNames; }
    const QStringList& ParamRefs() const { return m_paramRefs; }
    QString GetParamName(int column) const { return m_paramNames.value(column); }
    TFieldType GetFieldKind(int column) const;
    bool IsDateColumn(const QString& column) const { return m_dateColumns.contains(column); }
    bool IsDateColumn(int column) const { return m_dateByPosition.value(column, false); }
    bool IsNumberColumn(const QString& column) const { return m_numberColumns.contains(column); }
    bool IsLobColumn(const QString& column) const { return m_lobColumns.contains(column); }
    bool HasLobColumns() const { return !m_lobColumns.isEmpty(); }
    bool HasBinaryColumns() const { return m_hasBinaryColumns; }
    bool IsNullMarker(const QString& column, const QString& value) const;
    static bool IsEmptyDateText(const QString& value);
    QString ConvertDate(int i, const QString& column, const QString& value) const;
    // The column's first value decides its number form for the whole write.
    // The form a value is read in: the column's, unless the value plainly
    // uses the other decimal separator.
    static TNumberFormat FormFor(TNumberFormat columnForm, const QString& value);
    QString ParseNumber(int column, const QString& value, const QString& target);
    void SetSourceNumberColumns(const QMap<QString, TFieldType>& kinds);

    // Why a value that was no null became NULL: a rule that turns marker
    // texts into NULL on purpose.
    enum TMarker { mkNone, mkNullText, mkNullMarker, mkEmptyDate, mkEmptyNumber, mkEmptyBoolean, mkMarkerCount };

    // A value as the text column i takes, or a null string for NULL. A null
    // of the source is NULL. The null texts "null" and "(null)" and the
    // column's null marker are NULL; numbers a source gives as numbers (type)
    // go as they are, or are refused when the column cannot hold them
    // exactly (a fraction or a value out of range in a whole-number column,
    // digits a real or double precision column would lose, decimals beyond
    // a numeric column's scale); texts in a number column are read in the
    // column's number form and checked ("'x' is not a valid number"), empty
    // ones are NULL, "(500)" is -500; booleans are "true" or "false" (empty
    // or N/A: NULL); dates are converted by the column's format (empty dates
    // are NULL); anything else stays as it is. A value holding a NUL
    // character is refused, except in a binary column. Loads and SQL files
    // both go through it, so they write the same values. count: the value is
    // written, so a marker that made it NULL is counted (MarkerSummary).
    QString ValueText(int column, const QString& value, TValueType type = TValueType::Unknown, bool count = false);
    // Whether the parameter text ValueText gives column i for the value is
    // the value's own text (TRawValue) unchanged, with nothing refused,
    // marked or counted: then a load may send the value's bytes without
    // making texts of it. False for null words and null markers, a NUL
    // character, bytes that are no UTF-8, and numbers a column checks
    // otherwise than by range.
    bool TakesAsItIs(int column, const TRawValue& value) const;
    // Whether a marker rule makes the value NULL in column i (a null of the
    // source is no marker).
    bool IsMarkerNull(int column, const QString& value, TValueType type) const;
    // The markers counted for the row being set count once the row is
    // written (a row refused on a later value leaves them out).
    void BeginRowMarkers() { m_rowMarkers.clear(); }
    void CommitRowMarkers();
    // The expression that writes a value into column i as a literal: the
    // ValueText of the value, unquoted when it is a number, True/False for a
    // boolean, inside the column's date function for a date, a hexadecimal
    // bytea literal for a binary column, else quoted with its quotes doubled.
    QString LiteralRef(int column, const QString& value, TValueType type = TValueType::Unknown, bool count = false);
    // Per column, how many written values a marker rule made NULL since the
    // last call ("column b: 3 values were its null marker "NONE" (NULL)"),
    // and the counts start again.
    QStringList TakeMarkerSummary();
    // The load statement with the row's values as literals.
    QString GetLiteralWriteSql(const QStringList& values);

    // "text" in single quotes with its single quotes doubled.
    static QString QuoteLiteral(const QString& text);
    // True for a number SQL reads unquoted: digits with an optional sign,
    // decimal point and exponent.
    static bool IsSqlNumber(const QString& text);
    // "true" or "false" for the words a boolean column takes (true/false,
    // t/f, yes/no, y/n, on/off, 1/0, 是/否, any case); anything else raises
    // "'<text>' is not a boolean value (column <column>)".
    static QString BooleanText(const QString& column, const QString& text);
    // Raises the error of a text value holding a NUL character.
    static void CheckNoNul(const QString& column, const QString& value);
    // Raises the error of a binary value holding a character beyond U+00FF.
    static void CheckBytes(const QString& column, const QString& value);

    // "p_" + the cleaned column name cut to 28 characters + "_0".
    static QString MakeParamName(const QString& column);
    static QString NextUniqueName(const QString& name);

    // What a number column holds, from its type: whole numbers in a range,
    // a real or a double precision (digits it keeps), decimals up to a scale,
    // or any number.
    struct TNumberTarget {
        enum Kind { Any, Whole, Float4, Float8, Scaled } Kind = Any;
        qint64 Min = 0;
        qint64 Max = 0;
        int Scale = 0;
        QString Type; // the column's type, for messages
    };
    static TNumberTarget NumberTargetOf(const QString& dbType, TFieldType kind);
    // A number as a number column takes it, or raises why it cannot hold it
    // exactly. text: plain or scientific digits with a point, or NaN /
    // Infinity; type says what it was in the source (Unknown for a text).
    static QString ExactNumber(const QString& column, const QString& text, TValueType type,
                               const TNumberTarget& target);

private:
    QString TypedNumber(int column, const QString& name, const QString& text, TValueType type) const;
    QString Marked(int column, TMarker marker, bool count);
    void MakeParamNames();
    void ClassifyColumns();
    void BuildParamRefs();
    // The column's date function around an operand (a parameter reference
    // or a literal), or the operand alone when the column has no known format.
    QString DateReferenceWith(int column, const QString& operand) const;
    QString RefWith(int column, const QString& operand) const;

    TTableStruct* m_table = nullptr;
    std::unique_ptr<TDBHelper> m_dialect;
    TNumberFormatParser m_numberParser;
    QStringList m_paramNames;
    QStringList m_paramRefs;
    // Each column's reference with its parameter replaced by the column of
    // the temporary table (qualified by `stage` when not empty).
    QStringList StageRefs(const QString& stage) const;
    QStringList m_dateColumns;
    QStringList m_numberColumns;
    QStringList m_lobColumns;
    QStringList m_sourceNumberColumns;
    QList<TFieldType> m_kinds;       // by position, from Prepare
    QList<bool> m_dateByPosition;    // by position, from Prepare
    QList<bool> m_instantByPosition; // the column holds instants (timestamptz), from Prepare
    QList<bool> m_numberByPosition;  // a number column without a field kind
    QList<TNumberFormat> m_numberFormats;
    QList<TNumberTarget> m_numberTargets; // by position, from Prepare
    // What values a column takes as they are (TakesAsItIs), from Prepare.
    enum TAsIs : quint8 { asNothing, asText, asNumber, asBoolean };
    std::vector<TAsIs> m_asIs;
    QList<std::array<int, mkMarkerCount>> m_markerCounts;
    QList<QPair<int, TMarker>> m_rowMarkers; // of the row being set
    bool m_hasBinaryColumns = false;
};
