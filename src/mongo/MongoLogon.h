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
    // Where a logon that failed for want of a password looked for one (empty
    // when a password was given or the failure is another).
    QString PasswordHint(const QString& failure, bool fromSession) const;
    std::unique_ptr<TMongoLogonOption> m_option;
    std::unique_ptr<TMongoConnection> m_connection;
};
