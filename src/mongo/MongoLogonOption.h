#pragma once

#include "session/LogonOption.h"

#include <QString>

class TMongoConnection;

// MongoDB connection settings (recent connections under
// Software\Veltrane\MongoList, INI sections "SourceDB", parameters "mongo_…").
class TMongoLogonOption : public TLogonOption {
public:
    TARNWELL_CLASS_NAME(TMongoLogonOption)

    QString Host;
    qint32 Port = 27017;
    QString Database;
    QString Username;
    // A connection string ("Uri"; parameter mongo_uri) that wins over Host and
    // Port. Stored without its password, which is kept enciphered as the
    // Password.
    QString Uri;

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
    // The connection string without its password, which becomes the
    // Password.
    QString TakeUriPassword();
    // user@host:port:database, every part always written.
    static QString GetConnectionName(const TMongoConnection& connection);
};
