#pragma once

#include "base/RttiUtil.h"
#include "base/StringList.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBConnection;

// The SQL dialect of a database kind: names, literals, parameter references,
// the upsert statement and the probe statement.
class TDBHelper : public TObject {
public:
    TARNWELL_CLASS_NAME(TDBHelper)

    virtual QString QuoteName(const QString& name) const { return name; }
    // Every "'" doubled.
    virtual QString EscapeString(const QString& text) const;
    virtual bool UseTransactions() const { return true; }
    virtual int GetCommitInterval() const { return 1000; }
    virtual QString GetUpsertSql(const QString& schema, const QString& table, const QStringList& paramRefs,
                                 const QStringList& columns, const QString& keyColumn) const = 0;
    virtual QString GetParamRef(const QString& paramName, const QString& columnType) const;
    virtual QString GetLobParamRef(const QString& paramName, const QString& columnType) const;
    virtual QString GetRawDateValue() const { return QString(); }
    virtual bool HasStringToDateFunction() const = 0;
    virtual QString GetStringToDateFunction(int fieldKind) const;
    virtual QString GetProbeSql() const { return QString(); }
    virtual QString AddRowLimit(const QString& statement, int rows) const
    {
        (void)rows;
        return statement;
    }
    virtual QString QuoteTableName(const QString& name) const { return QuoteName(name); }
    virtual QString QuoteFieldName(const QString& name) const { return QuoteName(name); }
    virtual QString GetBinaryTypeName() const { return QStringLiteral("BLOB"); }
    virtual QString GetLongTextTypeName() const { return QStringLiteral("CLOB"); }
    virtual bool SchemaAccepted(const TDBConnection* connection, const QString& schema) const
    {
        (void)connection;
        (void)schema;
        return true;
    }
    virtual void PrepareTypeMap(QStringList& types) const { (void)types; }

    // QuoteName of the trimmed table, after QuoteName of the trimmed schema
    // and "." when there is a schema.
    QString GetQualifiedName(const QString& schema, const QString& table) const;
    QString QuoteNameList(const QStringList& names) const;

    // The dialect object of a database kind ("Postgres", "PostgreSQL"),
    // found by name in the class registry.
    static std::unique_ptr<TDBHelper> CreateForKind(const QString& kind);
};

// PostgreSQL. A name that is already one complete quoted identifier is kept;
// any other name is wrapped in double quotes with inner quotes doubled.
class TPostgresDBHelper : public TDBHelper {
public:
    TARNWELL_CLASS_NAME(TPostgresDBHelper)

    QString QuoteName(const QString& name) const override;
    bool UseTransactions() const override { return false; }
    // WITH upsert AS (UPDATE … RETURNING *) INSERT … WHERE NOT EXISTS (…).
    QString GetUpsertSql(const QString& schema, const QString& table, const QStringList& paramRefs,
                         const QStringList& columns, const QString& keyColumn) const override;
    bool HasStringToDateFunction() const override { return true; }
    QString GetStringToDateFunction(int) const override { return QStringLiteral("to_timestamp"); }
    QString GetProbeSql() const override { return QStringLiteral("select now()"); }
    QString AddRowLimit(const QString& statement, int rows) const override;
    QString GetBinaryTypeName() const override { return QStringLiteral("BYTEA"); }
    QString GetLongTextTypeName() const override { return QStringLiteral("TEXT"); }

    // True for one complete quoted identifier ("a""b"), false otherwise.
    static bool IsQuotedIdentifier(const QString& name);
};
