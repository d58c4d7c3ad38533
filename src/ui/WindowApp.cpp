/*
 * Starts the window mode. An application object's notify keeps exceptions thrown in event handlers
 * from ending the message loop, and the exception report is shown as a message box while the
 * windows are up. The main form is built over the application's factories.
 */
#include "ui/WindowApp.h"

#include "app/App.h"
#include "app/ExceptionReport.h"
#include "base/Exception.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"

TWindowApplication::TWindowApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TWindowApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        // EAbort ends the handler silently, and any other std::exception goes to the
        // unhandled-exception handler; in both cases the event counts as not handled. Exceptions
        // not derived from std::exception are not caught here.
        return QApplication::notify(receiver, event);
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        TApp::HandleUnhandledException(ExceptionMessage(e));
        return false;
    }
}

void InstallWindowExceptionReport()
{
    SetExceptionReportHandler([](const QString& message) { TMessageService::ShowError(message); });
}

void RunMainWindow(int& argc, char** argv, TMongoToDB& app, const RunMainWindowHook& whenShown)
{
    TWindowApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwell"));
    QApplication::setOrganizationName(QStringLiteral("Veltrane"));
    InstallWindowExceptionReport();
    // Its destructor clears the report handler on every way out, including an escaping exception.
    // Because it is declared before mainForm, it runs after the form is destroyed.
    struct RestoreReport {
        ~RestoreReport() { SetExceptionReportHandler(nullptr); }
    } restore;
    TMainForm mainForm(*app.MongoObjectFactory(), *app.DBObjectFactory());
    mainForm.SetSessionFactory(app.SessionObjectFactory());
    mainForm.show();
    if (whenShown)
        whenShown(mainForm);
    QApplication::exec();
}

void InstallWindowRunner(TMongoToDB& app, int& argc, char** argv)
{
    // argc is captured by reference, so it must outlive the runner.
    app.SetWindowRunner([&argc, argv](TMongoToDB& running) { RunMainWindow(argc, argv, running); });
}
