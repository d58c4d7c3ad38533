#pragma once

#include <QApplication>

#include <functional>

// The window toolkit's application object for Tarnwell's window mode. An
// exception that escapes an event handler is logged and reported instead of
// ending the program.
class TWindowApplication : public QApplication {
    Q_OBJECT
public:
    TWindowApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class TMainForm;
class TMongoToDB;

// Called once the main window is shown (tests use it to look at the window).
using RunMainWindowHook = std::function<void(TMainForm& mainForm)>;

// Creates the toolkit application (with the process's own argc/argv, which
// must outlive it), titles it "Tarnwell", shows TMainForm over the
// application's factories and runs the message loop until that window closes.
void RunMainWindow(int& argc, char** argv, TMongoToDB& app, const RunMainWindowHook& whenShown = {});

// Installs RunMainWindow as the application's window-mode runner.
void InstallWindowRunner(TMongoToDB& app, int& argc, char** argv);

// Shows the exception report as a message box; RunMainWindow installs it for
// as long as the windows are up.
void InstallWindowExceptionReport();
