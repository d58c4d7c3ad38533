#include "app/App.h"
#include "base/Exception.h"
#include "ui/WindowApp.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>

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
    TApp::SetArguments(arguments);

    try {
        InitializeTarnwell();
        InstallWindowRunner(argc, argv);
        TTarnwell::Instance().Run();
    } catch (const EAbort&) {
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Tarnwell: %s\n", e.what());
        return 1;
    }
    return TApp::ExitCode();
}
