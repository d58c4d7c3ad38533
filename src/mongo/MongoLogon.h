#pragma once

#include "db/LogonOption.h"

#include <QString>
#include <QStringList>

#include <memory>

class TMongoConnection;
class TMongoReader;

// MongoDB connection settings (recent connections under
// Software\Veltrane\MongoList, INI sections "SourceDB", parameters "mongo_…").
class TMongoLogonOption : public TLogonOption {
public:
    TARNWELL_CLASS_NAME(TMongoLogonOption)

    QString Host;
    qint32 Port = 27017;
    QString Database;
    QString Username;

    QString GetRegistryKey() const override { return QStringLiteral("Software\\Veltrane\\MongoList"); }
    // "Please enter Host (hostname or ip)." when Host is empty.
    bool Validate() override;
    void LoadFromRegistry(const QString& name) override;
    void SaveToRegistry(const QString& name) override;
    void LoadFromIniFile(const QString& fileName, const QString& section) override;
    void SaveToIniFile(const QString& fileName, const QString& section) override;
    QString GetTypeName() const override { return QStringLiteral("Mongo"); }
    // Raises the conversion error for a port that is not an integer.
    void LoadFromParams(const StringList& params) override;
    QString GetCmdLineParams() const override;

    void AssignToConnection(TMongoConnection& connection) const;
    // user@host:port:database, every part always written.
    static QString GetConnectionName(const TMongoConnection& connection);
};

// Databases and collections of the server.
class TMongoDictionary {
public:
    explicit TMongoDictionary(TMongoConnection* connection) : m_connection(connection) {}
    QStringList GetDatabaseNames();
    // Names of the first batch of listCollections; empty without a cursor.
    QStringList GetCollectionNames();
    QString GetDatabaseName() const;

private:
    TMongoConnection* m_connection;
};

// Logs on to MongoDB from an INI section or command-line parameters.
class TMongoLogon {
public:
    TMongoLogon();
    ~TMongoLogon();

    TMongoLogonOption& GetLogonOption() const { return *m_option; }
    TMongoConnection& Connection() const { return *m_connection; }
    // "Can not via ini login database <db>. <cause>".
    bool LogonFromIni(const QString& fileName, const QString& section);
    // "Can not via cmd login database <db>. <cause>".
    bool LogonFromParams(const StringList& params);
    void Logoff();
    bool IsConnected() const;
    QString GetConnectionName() const;

private:
    std::unique_ptr<TMongoLogonOption> m_option;
    std::unique_ptr<TMongoConnection> m_connection;
};

// The MongoDB side of the application: logon and metadata.
class TMongoObjectFactory {
public:
    TMongoObjectFactory();
    ~TMongoObjectFactory();
    TMongoConnection& GetConnection() const;
    TMongoDictionary& GetDictionary() const { return *m_dictionary; }
    TMongoLogon& GetLogon() const { return *m_logon; }

private:
    std::unique_ptr<TMongoLogon> m_logon;
    std::unique_ptr<TMongoDictionary> m_dictionary;
};

// Hands out document readers bound to the application's MongoDB connection.
class TMongoConvertObjectFactory {
public:
    explicit TMongoConvertObjectFactory(TMongoConnection* connection) : m_connection(connection) {}
    std::unique_ptr<TMongoReader> CreateReader() const;
    TMongoConnection* Connection() const { return m_connection; }

    // The application's factory; raises "TMongoToDB not create." when there is none.
    static TMongoConvertObjectFactory& Current();
    static void SetCurrent(TMongoConvertObjectFactory* factory);

private:
    TMongoConnection* m_connection;
};
