// The statements of SQL script files and error lines, with a row's values as
// literals. Input: one byte for the load type, then the row's values
// separated by \x1f. Each value is refused with a message or written as one
// literal of its own column that reads back as the value the load would send:
// no value can end its literal early, change the statement or move into
// another column.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlCreator.h"

namespace {

// The texts of the quoted literals of a statement, in order; false when a
// literal is left open.
bool literalsOf(const QString& sql, QStringList& literals)
{
    literals.clear();
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql.at(i) != QLatin1Char('\''))
            continue;
        QString text;
        for (++i;; ++i) {
            if (i >= sql.size())
                return false;
            if (sql.at(i) == QLatin1Char('\'')) {
                if (i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('\'')) {
                    text += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                break;
            }
            text += sql.at(i);
        }
        literals.append(text);
    }
    return true;
}

// The table's structure is built once (its date parser is costly); the
// builder is fresh for each input, as a column's first value fixes its
// number form.
struct Table {
    TDBTableStruct table;
    Table()
    {
        table.SetDBType(QStringLiteral("Postgres"));
        table.SchemaName = QStringLiteral("sales");
        table.TableName = QStringLiteral("People");
        table.SetDestFields({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("born"),
                             QStringLiteral("amount"), QStringLiteral("ok"), QStringLiteral("pic"),
                             QStringLiteral("note"), QStringLiteral("ratio")});
        table.FieldKinds = {{QStringLiteral("id"), ftInteger}, {QStringLiteral("name"), ftString},
                            {QStringLiteral("born"), ftDate},  {QStringLiteral("amount"), ftBCD},
                            {QStringLiteral("ok"), ftBoolean}, {QStringLiteral("pic"), ftBlob},
                            {QStringLiteral("note"), ftMemo},  {QStringLiteral("ratio"), ftFloat}};
        table.DateFormats.Lines() = {QStringLiteral("born=DD/MM/YYYY")};
        table.NullValues.Lines() = {QStringLiteral("name=(none)")};
        table.UpdateKey = QStringLiteral("id");
    }
};

void check(bool ok, const char* property, const QString& detail)
{
    if (!ok)
        fuzz::Fail(property, detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    static const QString loadTypes[] = {QStringLiteral("Append"), QStringLiteral("Update"), QStringLiteral("Upsert")};
    static Table t;
    t.table.LoadType = loadTypes[data[0] % 3];
    TSqlCreator sql;
    sql.SetTableStruct(&t.table);
    sql.Prepare();
    const QStringList values = fuzz::Text(data + 1, size - 1).split(QChar(0x1f));
    const int count = int(t.table.DestFields().size());
    QStringList refs, texts;
    try {
        for (int i = 0; i < count; ++i) {
            const QString value = values.value(i, QStringLiteral("null"));
            texts.append(sql.ValueText(i, value));
            refs.append(sql.LiteralRef(i, value));
        }
    } catch (const Exception&) {
        return 0;
    }
    QStringList literals;
    for (int i = 0; i < count; ++i) {
        const QString& ref = refs.at(i);
        const QString& text = texts.at(i);
        const QString where =
            QStringLiteral("column %1: value \"%2\", text \"%3\", written %4").arg(i).arg(values.value(i), text, ref);
        if (text.isNull()) {
            check(ref == QLatin1String("null"), "a NULL written as something else", where);
            continue;
        }
        check(literalsOf(ref, literals), "a literal left open", where);
        switch (i) {
        case 0: // integer
        case 3: // numeric
        case 7: // double precision
            check(TSqlCreator::IsSqlNumber(ref)
                      ? ref == text && literals.isEmpty()
                      : literals == QStringList{text} && ref == literals.first().prepend('\'') + '\'',
                  "a number written as another", where);
            break;
        case 4: // boolean
            check(ref == (text == QLatin1String("true") ? QLatin1String("True") : QLatin1String("False")),
                  "a boolean written as another", where);
            break;
        case 2: // date, through to_timestamp with the column's format
            check(literals.size() == 2 && literals.first() == text
                      && ref
                          == QStringLiteral("to_timestamp(") + TSqlCreator::QuoteLiteral(text) + QLatin1Char(',')
                              + TSqlCreator::QuoteLiteral(literals.at(1)) + QLatin1Char(')'),
                  "a date written as another", where);
            break;
        case 5: { // bytea: one byte per character
            check(literals.size() == 1 && literals.first().startsWith(QLatin1String("\\x")), "a binary literal", where);
            const QByteArray bytes = QByteArray::fromHex(literals.first().mid(2).toLatin1());
            check(QString::fromLatin1(bytes) == text, "a binary value written as other bytes", where);
            break;
        }
        default: // text
            check(literals == QStringList{text} && ref == TSqlCreator::QuoteLiteral(text), "a text written as another",
                  where);
        }
    }
    // The whole statement: its literals are those of the values, each whole.
    QString statement;
    try {
        statement = sql.LoadSqlWith(refs);
    } catch (const Exception&) {
        return 0;
    }
    QStringList all;
    check(literalsOf(statement, all), "a statement with a literal left open", statement);
    QStringList expected;
    for (const QString& ref : refs) {
        literalsOf(ref, literals);
        expected += literals;
    }
    for (const QString& literal : all)
        check(expected.contains(literal) || !literal.contains(QLatin1Char('\'')),
              "a statement literal that is no value's", statement);
    if (t.table.LoadType == QLatin1String("Append"))
        check(all == expected, "the values' literals out of place", statement);
    return 0;
}
