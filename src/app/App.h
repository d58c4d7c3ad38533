#pragma once

#include "base/RttiUtil.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TFileLogAppender;
class TConvertSessionObjectFactory;
class TDBObjectFactory;
class TMongoObjectFactory;
class TMongoConvertObjectFactory;
class TDBConvertObjectFactory;

// Process-wide settings published by the application object.
namespace Globals {
// Most records that may pass between two progress updates.
inline int ProgressStepCap = 1000;
// Whether dates are written as standard date-time text (not in Tarnwell).
inline bool UseStandardDateTimeText = false;
} // namespace Globals

// Start-up work that runs before the application object exists: the debug
// memory log, the class registrations, the user settings and config.ini.
void InitializeTarnwell();

// The application chain TApp → TDataApp → TConvertApp → TMongoToDB →
// TTarnwell. There is one application object per process; it chooses between
// window mode (no command-line parameters) and command-line mode (any
// parameter at all).
class TApp : public TObject {
public:
    TARNWELL_CLASS_NAME(TApp)
    ~TApp() override;
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    // The program's arguments, the executable first. Set by main before the
    // application object is created.
    static void SetArguments(const QStringList& arguments);
    static const QStringList& Arguments();

    // The current application object; raises "TApp not create." when there is none.
    static TApp& Instance();
    static bool Exists();
    // Destroys the current application object (its owner is the process).
    static void FreeInstance();

    virtual bool IsCommandLineMode() const;
    virtual void InitSettings() {}
    virtual void Run();
    virtual bool RunCommandLine() { return false; }
    virtual void RunWindow() = 0;
    virtual QString GetEnvironmentInfo() const;
    // The system lines of the environment text (system, language, decimal separator).
    static QString SystemInfo();
    // The file that window mode logs errors to: "exception.log" in the
    // application-data sub-folder named after the executable.
    static QString ExceptionFile();

    // The executable's file name without folder and without the first ".exe".
    const QString& ExeName() const { return m_exeName; }
    bool WindowMode() const { return m_windowMode; }

    // The process's exit code once Run returns: 0 unless the run failed.
    static int ExitCode();
    static void SetExitCode(int code);

    // For the windows: what to do with an exception that reached the message
    // loop. Logs it at error level, shows the exception report in window mode
    // and clears the error memory log.
    static void HandleUnhandledException(const QString& message);

protected:
    TApp();
    // Takes ownership of a newly built application object; refuses a second.
    static void Adopt(std::unique_ptr<TApp> app);

private:
    void StartWindowLogging();
    void StopWindowLogging();

    bool m_windowMode = false;
    std::unique_ptr<TFileLogAppender> m_fileLog;
    QString m_exeName;
};

class TDataApp : public TApp {
public:
    TARNWELL_CLASS_NAME(TDataApp)
    void InitSettings() override;
};

class TConvertApp : public TDataApp {
public:
    TARNWELL_CLASS_NAME(TConvertApp)
    ~TConvertApp() override;

    // Runs the application, then destroys it.
    void Run() override;

    virtual void CreateObjectFactories() = 0;
    virtual void FreeObjectFactories() = 0;
    virtual void CreateSessionObjectFactory() = 0;
    virtual bool UseStandardDateTimeText() const { return false; }

    TConvertSessionObjectFactory* SessionObjectFactory() const { return m_sessionObjectFactory.get(); }

protected:
    TConvertApp();
    std::unique_ptr<TConvertSessionObjectFactory> m_sessionObjectFactory;
    // The construction steps that call the subclass's factories; runs right
    // after the object is built. A failure shows the exception report and
    // ends in a silent abort.
    void Construct();
};

class TMongoToDB : public TConvertApp {
public:
    TARNWELL_CLASS_NAME(TMongoToDB)
    TMongoToDB();
    ~TMongoToDB() override;

    bool RunCommandLine() override;
    void RunWindow() override;
    // Adds the server version of each open connection.
    QString GetEnvironmentInfo() const override;
    // The same text for any pair of factories (either may be null).
    static QString EnvironmentInfoFor(TMongoObjectFactory* mongo, TDBObjectFactory* target);
    TDBObjectFactory* DBObjectFactory() const { return m_dbObjectFactory.get(); }
    TMongoObjectFactory* MongoObjectFactory() const { return m_mongoObjectFactory.get(); }

    void CreateObjectFactories() override;
    void FreeObjectFactories() override;
    void CreateSessionObjectFactory() override;

    // The desktop windows live in their own library; main gives the
    // application its function that initialises the toolkit, opens the main
    // window titled "Tarnwell" and runs the message loop until that window
    // closes.
    using WindowRunner = std::function<void(TMongoToDB& app)>;
    void SetWindowRunner(WindowRunner runner);

private:
    WindowRunner m_windowRunner;
    std::unique_ptr<TMongoObjectFactory> m_mongoObjectFactory;
    std::unique_ptr<TDBObjectFactory> m_dbObjectFactory;
    std::unique_ptr<TMongoConvertObjectFactory> m_mongoConvertObjectFactory;
    std::unique_ptr<TDBConvertObjectFactory> m_dbConvertObjectFactory;
};

class TTarnwell : public TMongoToDB {
public:
    TARNWELL_CLASS_NAME(TTarnwell)
    // The application object, constructed on first use.
    static TTarnwell& Instance();

private:
    TTarnwell() = default;
};

// Process-wide accessors.
TApp& App();
// Raises "TConvertApp not create." when there is no application object.
TConvertApp& ConvertApp();
// Raises "TMongoToDB not create." when there is no application object.
TMongoToDB& MongoToDB();
bool IsWindowMode();
// The session object factory of the application object; raises
// "TConvertApp not create." when there is none.
TConvertSessionObjectFactory& SessionObjectFactory();
// The destination database factory; raises "TMongoToDB not create." when
// there is no application object.
TDBObjectFactory& DBObjectFactory();
// The MongoDB factory; raises "TMongoToDB not create." when there is none.
TMongoObjectFactory& MongoObjectFactory();
