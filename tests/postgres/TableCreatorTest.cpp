/*
 * Tests TPostgresTableCreator and the commands built on it. SetTableInfo hands the creator a
 * TTableInfo, and Build fills CreateSql, IndexSqls and UsedColumnNames with cleaned, unique names.
 * Execute then sends the create statement and each index statement through the executor set with
 * SetExecutor. TDestTableCreator, TCreateTableCommand and TNewTableCreator prepare a
 * TCreateTableRequest and hand it to a window callback, which sets the table info and builds and
 * executes. WiderColumnType and WidenedValues decide how a column of a created table grows to take
 * a value.
 */
#include "postgres/TableCreator.h"
#include "base/Exception.h"
#include "platform/ConfigSettings.h"
#include "postgres/ColumnWidening.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/FieldTypeMap.h"
#include "postgres/PostgresClasses.h"
#include "postgres/SqlExecutor.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A table of columns name → type, with extra per-column lines.
TTableInfo table(const QString& name, const QList<QPair<QString, QString>>& columns)
{
    // Each column goes into FieldNames and into a name=type line. An empty type leaves "x=", which
    // Build fills with the default type.
    TTableInfo info;
    info.SchemaName = QStringLiteral("public");
    info.TableName = name;
    for (const auto& [column, type] : columns) {
        info.FieldNames << column;
        info.FieldTypes.Lines() << column + QLatin1Char('=') + type;
    }
    return info;
}

// Records each script instead of running it and always reports success, so tests can check the
// order and count of statements.
class RecordingExecutor : public TSqlExecutor {
public:
    QStringList Statements;
    bool ExecuteScript(const QString& statements) override
    {
        Statements << statements;
        return true;
    }
};

} // namespace

TEST(TableCreator, BuildsTheCreateTableStatement)
{
    TPostgresTableCreator creator;
    TTableInfo info = table(QStringLiteral("people"),
                            {{QStringLiteral("name"), QStringLiteral("varchar(255)")},
                             {QStringLiteral("age"), QStringLiteral("integer")},
                             {QStringLiteral("joined"), QStringLiteral("timestamp")}});
    creator.SetTableInfo(&info);
    creator.Build();
    // Columns are separated by "," and CR LF, with no comma after the last one.
    EXPECT_EQ(creator.CreateSql,
              QStringLiteral("create table \"public\".\"people\" (\r\n"
                             "\"name\" varchar(255),\r\n"
                             "\"age\" integer,\r\n"
                             "\"joined\" timestamp\r\n"
                             ")"));
    EXPECT_TRUE(creator.IndexSqls.isEmpty());
    // With no indexes, the SQL text is the create statement followed by CR LF.
    EXPECT_EQ(creator.GetSqlText(), creator.CreateSql + QStringLiteral("\r\n"));

    // A column without a type gets the default type.
    TTableInfo untyped = table(QStringLiteral("t"), {{QStringLiteral("x"), QString()}});
    creator.SetTableInfo(&untyped);
    creator.Build();
    EXPECT_TRUE(creator.CreateSql.contains(QStringLiteral("\"x\" varchar(255)\r\n)"))) << qPrintable(creator.CreateSql);
}

TEST(TableCreator, PrimaryKeyDefaultsAndIndexes)
{
    TPostgresTableCreator creator;
    TTableInfo info = table(QStringLiteral("my orders-2"),
                            {{QStringLiteral("id"), QStringLiteral("integer")},
                             {QStringLiteral("code"), QStringLiteral("varchar(10)")},
                             {QStringLiteral("made"), QStringLiteral("timestamp")},
                             {QStringLiteral("note"), QStringLiteral("text")},
                             {QStringLiteral("email"), QStringLiteral("text")},
                             {QStringLiteral("city"), QStringLiteral("text")}});
    // Both lines mark key columns even though their values differ; every key column is written not
    // null.
    info.PrimaryKeys.Lines() << QStringLiteral("id=-1") << QStringLiteral("code=True");
    // The timestamp default becomes now() whatever its text. The text default is trimmed and its
    // quote doubled.
    info.DefaultValues.Lines() << QStringLiteral("made=whatever") << QStringLiteral("note= it's ");
    info.IndexColumns.Lines() << QStringLiteral("ix_code=code,city") << QStringLiteral("ix_email=email")
                              << QStringLiteral("ix_city=city") << QStringLiteral("ix_city2=city,email");
    // Only UNIQUE gives a unique index; NON_UNIQUE and a missing kind both give a plain one.
    info.IndexKinds.Lines() << QStringLiteral("ix_email=UNIQUE") << QStringLiteral("ix_city=NON_UNIQUE");
    creator.SetTableInfo(&info);
    creator.Build();

    // email, which is in the UNIQUE index, is written not null as well. The key constraint's name
    // drops the space from the table name and turns '-' into '_'.
    EXPECT_EQ(creator.CreateSql,
              QStringLiteral("create table \"public\".\"my orders-2\" (\r\n"
                             "\"id\" integer not null ,\r\n"
                             "\"code\" varchar(10) not null ,\r\n"
                             "\"made\" timestamp DEFAULT now() ,\r\n"
                             "\"note\" text DEFAULT 'it''s' ,\r\n"
                             "\"email\" text not null ,\r\n"
                             "\"city\" text,\r\n"
                             "CONSTRAINT \"pk_myorders_2\" PRIMARY KEY(\"id\",\"code\")\r\n"
                             ")"));
    // The index on a key column is left out; names get the table's name.
    EXPECT_EQ(
        creator.IndexSqls,
        QStringList({QStringLiteral("create unique index \"ix_email_myorders-2\" on \"public\".\"my orders-2\" "
                                    "(\"email\")"),
                     QStringLiteral("create index \"ix_city_myorders-2\" on \"public\".\"my orders-2\" (\"city\")"),
                     QStringLiteral("create index \"ix_city2_myorders-2\" on \"public\".\"my orders-2\" "
                                    "(\"city\",\"email\")")}));

    RecordingExecutor executor;
    creator.SetExecutor(&executor);
    // One script per statement: the create statement first, then each index in order.
    EXPECT_TRUE(creator.Execute());
    EXPECT_EQ(executor.Statements, QStringList{creator.CreateSql} + creator.IndexSqls);
}

TEST(TableCreator, CollidingIndexNamesStayUniqueAndShort)
{
    TPostgresTableCreator creator;
    const QString longName(70, QLatin1Char('i'));
    TTableInfo info = table(QStringLiteral("t"),
                            {{QStringLiteral("a"), QStringLiteral("integer")},
                             {QStringLiteral("b"), QStringLiteral("integer")},
                             {QStringLiteral("c"), QStringLiteral("integer")}});
    // The three index names differ only in their 71st character, so cutting them to the
    // 63-character limit alone would make them collide.
    info.IndexColumns.Lines() << longName + QStringLiteral("x=a") << longName + QStringLiteral("y=b")
                              << longName + QStringLiteral("z=c");
    creator.SetTableInfo(&info);
    creator.Build();
    ASSERT_EQ(creator.IndexSqls.size(), 3);
    QStringList names;
    for (const QString& sql : creator.IndexSqls) {
        // The index name is the text between the first pair of double quotes in the statement.
        const QString name = sql.section(QLatin1Char('"'), 1, 1);
        EXPECT_LE(name.size(), 63) << qPrintable(name);
        names << name;
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 3);
}

TEST(TableCreator, CleansNames)
{
    TPostgresTableCreator creator;
    const struct {
        const char* raw;
        const char* table;
        const char* field;
    } cases[] = {
        {"Customer Name (2)", "customer_name_2", "customer_name_2"},
        {"address.city", "address_city", "city"},
        {"a.b.c", "a_b_c", "c"},
        {"orders.order", "orders_order", "orders_order"},
        {"  \"[Qty]\"$#'  ", "qty", "qty"},
        {"[Qty] $", "qty_", "qty_"},
        {"a|b/c,d;e:f-g+h\ti", "a_b_c_d_e_f_g_h_i", "a_b_c_d_e_f_g_h_i"},
        {"Größe（Ｘ）", "größe_ｘ_", "größe_ｘ_"},
        {"line<br>two", "line_two", "line_two"},
    };
    for (const auto& c : cases) {
        const QString raw = QString::fromUtf8(c.raw);
        EXPECT_EQ(creator.CleanTableName(raw), QString::fromUtf8(c.table)) << c.raw;
        EXPECT_EQ(creator.CleanFieldName(raw), QString::fromUtf8(c.field)) << c.raw;
    }

    // The server keeps 63 bytes: long names are cut there, never inside a
    // character.
    EXPECT_EQ(creator.CleanFieldName(QString(70, QLatin1Char('X'))), QString(63, QLatin1Char('x')));
    const QString umlauts(40, QChar(0xE4));
    // 'ä' takes two bytes in UTF-8: 31 characters make 62 bytes, and a 32nd would make 64.
    EXPECT_EQ(creator.CleanTableName(umlauts), QString(31, QChar(0xE4)));
}

TEST(TableCreator, RepeatedColumnNamesBecomeUnique)
{
    TPostgresTableCreator creator;
    const QString long1 = QString(63, QLatin1Char('c')) + QStringLiteral("_one");
    const QString long2 = QString(63, QLatin1Char('c')) + QStringLiteral("_two");
    TTableInfo info = table(QStringLiteral("t"),
                            {{QStringLiteral("id"), QStringLiteral("integer")},
                             {QStringLiteral("id"), QStringLiteral("integer")},
                             {QStringLiteral("id"), QStringLiteral("integer")},
                             {long1, QStringLiteral("text")},
                             {long2, QStringLiteral("bigint")}});
    creator.SetTableInfo(&info);
    creator.Build();
    // Repeats get _2, _3. The second long name is cut to 63 c's as well and collides, so it is cut
    // to 61 c's before "_2" to stay at 63 characters.
    EXPECT_EQ(creator.UsedColumnNames,
              QStringList({QStringLiteral("id"), QStringLiteral("id_2"), QStringLiteral("id_3"),
                           QString(63, QLatin1Char('c')), QString(61, QLatin1Char('c')) + QStringLiteral("_2")}));
    EXPECT_TRUE(creator.CreateSql.contains(QStringLiteral("\"id_2\" integer,")));
    EXPECT_TRUE(
        creator.CreateSql.contains(QLatin1Char('"') + QString(61, QLatin1Char('c')) + QStringLiteral("_2\" bigint")));
}

TEST(TableCreator, NameChecksAndChoices)
{
    TPostgresTableCreator creator;
    // An empty string means the name is allowed; otherwise the message lists the characters that
    // are not allowed.
    EXPECT_EQ(creator.CheckTableName(QStringLiteral("orders")), QString());
    EXPECT_EQ(creator.CheckTableName(QStringLiteral("my (orders)")),
              QStringLiteral("Table Name can not contain char \" ( )    \"."));
    EXPECT_EQ(creator.CheckFieldName(QString(64, QLatin1Char('f'))), QStringLiteral("Field Name length can not > 63."));
    EXPECT_EQ(creator.CheckIndexName(QStringLiteral("ix.a")),
              QStringLiteral("Index Name can not contain char \" .  \"."));

    EXPECT_EQ(creator.TypeChoices.size(), 31);
    EXPECT_EQ(creator.TypeModes, QStringList({QStringLiteral("varchar(255)"), QStringLiteral("text")}));
    EXPECT_EQ(creator.NoKeyTypes,
              QStringList({QStringLiteral("text"), QStringLiteral("bytea"), QStringLiteral("bit varying(n)")}));
    EXPECT_EQ(creator.DefaultType, QStringLiteral("varchar(255)"));

    // The Postgres classes are registered before the factory is asked for a creator by the name
    // "PostgreSQL".
    RegisterPostgresDBClasses();
    auto made = TDBObjectFactory::CreateTableCreator(QStringLiteral("PostgreSQL"));
    EXPECT_EQ(made->ClassName(), QStringLiteral("TPostgresTableCreator"));
}

TEST(TableCreator, CommandsPrefillTheWindow)
{
    RegisterPostgresDBClasses();
    // The in-memory source has columns id, "Sold At" and note, and two rows whose middle values
    // read as timestamps.
    testsupport::MemoryTables()[QStringLiteral("Sales 2024")] =
        testsupport::MemoryTable{{QStringLiteral("id"), QStringLiteral("Sold At"), QStringLiteral("note")},
                                 {{QStringLiteral("1"), QStringLiteral("2024-01-02 10:00:00"), QStringLiteral("a")},
                                  {QStringLiteral("2"), QStringLiteral("2024-01-03 11:30:00"), QStringLiteral("b")}}};
    RecordingExecutor executor;
    QList<TCreateTableRequest> seen;
    // Stands in for the window: accepts the columns as offered and creates the table.
    const TCreateTableWindow window = [&](TCreateTableRequest& r) {
        seen << r;
        TTableInfo info;
        info.SchemaName = r.SchemaName;
        // An empty request name is replaced here, as a user typing a name would do.
        info.TableName = r.TableName.isEmpty() ? QStringLiteral("typed_by_user") : r.TableName;
        for (const QString& line : r.Columns.Lines()) {
            const QString name = r.Creator->CleanFieldName(StringList::NameOf(line));
            info.FieldNames << name;
            info.FieldTypes.Lines() << name + QLatin1Char('=') + StringList::ValueOf(line);
        }
        r.Creator->SetTableInfo(&info);
        if (!r.Creator->BuildAndExecute())
            return false;
        r.CreatedTableName = info.TableName;
        return true;
    };

    testsupport::TMemorySourceOptions source;
    source.collection = QStringLiteral("Sales 2024");
    TDestTableCreator fromSource(nullptr, QStringLiteral("Postgres"), &executor, window);
    // The table name offered is the cleaned collection name; the types come from the source
    // values.
    EXPECT_TRUE(fromSource.Execute(source, QStringLiteral("sales")));
    EXPECT_EQ(fromSource.CreatedTableName(), QStringLiteral("sales_2024"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].TableName, QStringLiteral("sales_2024"));
    // The window gets the raw column names, such as "Sold At"; only the window's own cleaning
    // turns that into sold_at.
    EXPECT_EQ(
        seen[0].Columns.Lines(),
        QStringList({QStringLiteral("id=integer"), QStringLiteral("Sold At=timestamp"), QStringLiteral("note=text")}));
    ASSERT_EQ(executor.Statements.size(), 1);
    EXPECT_TRUE(executor.Statements[0].startsWith(
        QStringLiteral("create table \"sales\".\"sales_2024\" (\r\n\"id\" integer,\r\n"
                       "\"sold_at\" timestamp,")))
        << qPrintable(executor.Statements[0]);

    // Names only: the default type, empty and repeated names made usable.
    TTableCreateHelper helper;
    // The empty name at index 1 becomes Field_1, and the repeats of "a" become a_2 and a_3, all
    // with the default type.
    helper.ColumnNames = {QStringLiteral("a"), QString(), QStringLiteral("a"), QStringLiteral("a")};
    TPostgresTableCreator creator;
    TCreateTableCommand command(nullptr, &creator, window);
    // Without an executor the command throws instead of offering the window.
    EXPECT_THROW(command.Execute(helper), Exception) << "no connection to create the table on";
    creator.SetExecutor(&executor);
    EXPECT_TRUE(command.Execute(helper));
    EXPECT_EQ(command.Columns().Lines(),
              QStringList({QStringLiteral("a=varchar(255)"), QStringLiteral("Field_1=varchar(255)"),
                           QStringLiteral("a_2=varchar(255)"), QStringLiteral("a_3=varchar(255)")}));

    TNewTableCreator empty(nullptr, QStringLiteral("Postgres"), &executor, window);
    // With no source there are no columns to offer, so the window fills in the table name itself.
    EXPECT_TRUE(empty.Execute(QStringLiteral("public")));
    EXPECT_EQ(empty.CreatedTableName(), QStringLiteral("typed_by_user"));
    EXPECT_TRUE(seen.last().Columns.Lines().isEmpty());

    // No window: nothing is created.
    TCreateTableCommand windowless(nullptr, &creator, nullptr);
    // A null window means nothing is asked or created, and Execute returns false.
    EXPECT_FALSE(windowless.Execute(helper));
    // The in-memory table is removed so that other tests do not find it.
    testsupport::MemoryTables().remove(QStringLiteral("Sales 2024"));
}

// A table created in the run widens a column for a value it cannot hold:
// integer → bigint → numeric, double precision → numeric, anything else →
// text; a value the column holds (nulls among them) changes nothing.
TEST(CreatedTables, ColumnsWidenToTakeEveryValue)
{
    using V = TValueType;
    // The predicate tells WiderColumnType whether a text reads as a date; here only texts starting
    // with "2015-" do, so "04/03/2015" does not.
    const auto readsAsDate = [](const QString& text) { return text.startsWith(QLatin1String("2015-")); };
    // "012" would lose its leading zero in integer and so goes to text. "1.5" as a text widens
    // integer to numeric but double precision to text. Null markers, as text or as null, fit any
    // column.
    const struct {
        const char* column;
        TValueType type;
        const char* value;
        const char* wider; // empty: it fits
    } cases[] = {
        {"integer", V::Int32, "7", ""},
        {"integer", V::Int64, "7", ""},
        {"integer", V::Int64, "5000000000", "bigint"},
        {"integer", V::Double, "3", ""},
        {"integer", V::Double, "2.5", "numeric"},
        {"integer", V::Double, "1E19", "numeric"},
        {"integer", V::String, "12", ""},
        {"integer", V::String, "012", "text"},
        {"integer", V::String, "1.5", "numeric"},
        {"integer", V::String, "abc", "text"},
        {"integer", V::String, "null", ""},
        {"integer", V::String, "N/A", ""},
        {"integer", V::Null, "null", ""},
        {"integer", V::Boolean, "true", "text"},
        {"bigint", V::Double, "2.5", "numeric"},
        {"bigint", V::Decimal, "12.00", ""},
        {"bigint", V::String, "99999999999999999999", "numeric"},
        {"double precision", V::Int64, "9007199254740993", "numeric"},
        {"double precision", V::Int64, "9007199254740992", ""},
        {"double precision", V::Double, "0.30000000000000004", ""},
        {"double precision", V::String, "1.5", "text"},
        {"numeric", V::Double, "NAN", ""},
        {"numeric", V::String, "1.5", ""},
        {"numeric", V::Array, "[1]", "text"},
        {"boolean", V::Int32, "1", "text"},
        {"timestamp without time zone", V::DateTime, "2015-03-04T10:20:30.000", ""},
        {"timestamp without time zone", V::String, "04/03/2015", "text"},
        {"jsonb", V::String, "x", "text"},
        {"jsonb", V::Document, "{}", ""},
        {"uuid", V::String, "x", "text"},
        {"text", V::Document, "{}", ""},
        {"character varying(3)", V::String, "abcd", "text"},
        {"character varying(3)", V::String, "abc", ""},
    };
    // An empty result means the column already holds the value and stays as it is.
    for (const auto& c : cases)
        EXPECT_EQ(WiderColumnType(QLatin1String(c.column), c.type, QLatin1String(c.value), readsAsDate),
                  QLatin1String(c.wider))
            << c.column << " " << c.value;
    // A double becomes numeric through its shortest text, never a 15-digit cast.
    EXPECT_EQ(WidenedValues(QStringLiteral("\"r\""), QStringLiteral("double precision"), QStringLiteral("numeric")),
              QStringLiteral("\"r\"::text::numeric"));
    EXPECT_EQ(WidenedValues(QStringLiteral("\"n\""), QStringLiteral("integer"), QStringLiteral("bigint")),
              QStringLiteral("\"n\"::bigint"));
}
