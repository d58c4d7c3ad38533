#pragma once

#include <QString>

#include <memory>

class StringList;
class TMongoConnection;
class TMongoLogonOption;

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
