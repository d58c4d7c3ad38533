#pragma once

#include "WindowDriver.h"
#include "mongo/MongoConnection.h"
#include "platform/PgConnection.h"
#include "support/TestSupport.h"
#include "ui/MainForm.h"
#include "ui/MongoToDBLogonForm.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>

namespace windowdriver {

// Connections of the test's own to the test servers, for seeding and checks.
inline std::unique_ptr<TDBConnection> PgConnection()
{
    using testsupport::ServerEnv;
    auto c = std::make_unique<TDBConnection>();
    c->Server = ServerEnv("TARNWELL_PG_HOST");
    c->Port = ServerEnv("TARNWELL_PG_PORT").toInt();
    c->Username = ServerEnv("TARNWELL_PG_USER");
    c->Password = ServerEnv("TARNWELL_PG_PASSWORD");
    c->Database = ServerEnv("TARNWELL_PG_DATABASE");
    c->Open();
    return c;
}

inline std::unique_ptr<TMongoConnection> MongoConnection(const QString& database)
{
    using testsupport::ServerEnv;
    auto c = std::make_unique<TMongoConnection>();
    c->Host = ServerEnv("TARNWELL_MONGO_HOST");
    c->Port = ServerEnv("TARNWELL_MONGO_PORT").toInt();
    c->Database = database;
    c->Connect();
    return c;
}

// Logs the main window on to both test servers (MongoDB database `mongoDb`)
// through its logon window; true when it is logged on.
inline bool LogOnMainForm(TMainForm& form, const QString& mongoDb)
{
    using testsupport::ServerEnv;
    TMongoToDBLogonForm& logon = form.LogonForm();
    // Directly, whatever the last connection remembered (an earlier test in
    // this process may have left one through an SSH tunnel).
    if (auto* ssh =
            logon.findChild<QWidget*>(QStringLiteral("tsDest"))->findChild<QCheckBox*>(QStringLiteral("chkUseSSH")))
        ssh->setChecked(false);
    ConnectLogonPanel(logon.findChild<QWidget*>(QStringLiteral("tsSource")), ServerEnv("TARNWELL_MONGO_HOST"),
                      ServerEnv("TARNWELL_MONGO_PORT").toInt(), QString(), QString(), mongoDb);
    ConnectLogonPanel(logon.findChild<QWidget*>(QStringLiteral("tsDest")), ServerEnv("TARNWELL_PG_HOST"),
                      ServerEnv("TARNWELL_PG_PORT").toInt(), ServerEnv("TARNWELL_PG_USER"),
                      ServerEnv("TARNWELL_PG_PASSWORD"), ServerEnv("TARNWELL_PG_DATABASE"));
    WhenModal([](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("btConnect"))->click(); });
    form.Logon();
    return form.LoggedOn();
}

} // namespace windowdriver
