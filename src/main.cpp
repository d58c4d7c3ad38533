#include "app/App.h"
#include "base/Exception.h"
#include "base/PrivateFile.h"
#include "cmdline/CommandLineHelp.h"
#include "ui/WindowApp.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// A password given as a parameter (or inside a connection string) is blanked
// in the process's own argument memory once read, so ps and /proc show
// "mongo_password=******" rather than the password for the rest of the run.
void hidePasswords(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        char* eq = std::strchr(argv[i], '=');
        if (!eq)
            continue;
        QByteArray name = QByteArray(argv[i], int(eq - argv[i])).trimmed().toLower();
        while (name.startsWith('"'))
            name.remove(0, 1);
        if (!name.endsWith("password") && name != "mongo_uri" && name != "postgres_conninfo")
            continue;
        for (char* p = eq + 1; *p; ++p)
            *p = '*';
    }
}

} // namespace

int main(int argc, char** argv)
{
#ifdef SIGXFSZ
    // A file that reaches the size limit fails its write (and says so)
    // instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    hidePasswords(argc, argv);
    // An unattended run holds the passwords it logs on with: no core dump
    // of it, no debugger of the same user reading it.
    if (argc > 1)
        KeepMemoryPrivate();
    int optionExit = 0;
    if (CommandLineHelp::HandleOptions(arguments.mid(1), &optionExit))
        return optionExit;
    TApp::SetArguments(arguments);

    try {
        InitializeTarnwell();
        TTarnwell& app = TTarnwell::Instance();
        InstallWindowRunner(app, argc, argv);
        app.Run();
    } catch (const EAbort&) {
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tarnwell: %s\n", e.what());
        return 1;
    }
    return TApp::ExitCode();
}
