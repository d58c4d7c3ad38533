/*
 * Keeps a raw connection pointer that it never deletes, and derives the writer's database kind
 * from it. CreateWriter reads the pointer each time it is called, so SetConnection changes only
 * the writers created afterwards.
 */
#pragma once

#include <QString>

#include <memory>

class TDBConnection;
class TDateFormatParser;
class TUniDBWriter;

// Hands out database writers and date parsers for the destination connection.
class TDBConvertObjectFactory {
public:
    explicit TDBConvertObjectFactory(TDBConnection* connection) : m_connection(connection) {}
    void SetConnection(TDBConnection* connection) { m_connection = connection; }
    TDBConnection* Connection() const { return m_connection; }
    QString GetDBKind() const;
    std::unique_ptr<TUniDBWriter> CreateWriter() const;
    static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const QString& kind);

private:
    TDBConnection* m_connection;
};
