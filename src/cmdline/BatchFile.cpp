/*
 * Builds the files for an unattended run and the script that starts it. TBatchOptions holds the
 * session, log and script names, refuses blank ones, and writes a one-line script whose command
 * passes the session and log to the program. TLogonBatchOptions first stores the source and target
 * logons into the session file, so the script needs none on its command line, and masks passwords
 * for display. TLogonBatchFileCreator fills fresh options, proposing names beside a session file,
 * and hands them to a window supplied from outside, which decides whether anything is written.
 */
#include "cmdline/BatchFile.h"

#include "base/PrivateFile.h"

#include "base/Exception.h"
#include "platform/ShellQuote.h"
#include "session/LogonOption.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A value inside double quotes on the command line; on the POSIX shell a
// path names a file, never a command.
QString quoted(const QString& value)
{
#ifdef Q_OS_WIN
    return QLatin1Char('"') + value + QLatin1Char('"');
#else
    return ShellDoubleQuoted(value);
#endif
}

} // namespace

// --- TBatchOptions ------------------------------------------------------------

bool TBatchOptions::Validate()
{
    ErrorMessage.clear();
    // Names are checked in the order session, log, script, and only the first blank one is
    // reported; a name made only of blanks counts as blank.
    if (SessionFileName.trimmed().isEmpty())
        ErrorMessage = QStringLiteral("Please enter sessoin file name.");
    else if (LogFileName.trimmed().isEmpty())
        ErrorMessage = QStringLiteral("Please enter log file name.");
    else if (BatchFileName.trimmed().isEmpty())
        ErrorMessage = QStringLiteral("Please enter batch file name.");
    return ErrorMessage.isEmpty();
}

QString TBatchOptions::RunningExecutable()
{
    // /proc/self/exe resolves to the running program's file where the system offers it. When it
    // does not, canonicalFilePath gives empty text and the plain program name is used instead,
    // left for the shell to find on its search path.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? QStringLiteral("tarnwell") : self;
}

QString TBatchOptions::ScriptExtension()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".bat");
#else
    return QStringLiteral(".sh");
#endif
}

QString TBatchOptions::CommandLine() const
{
    // Example: with program /opt/x/bin/run, session a.ini and log a.log, this gives the quoted
    // program, two blanks, session="a.ini" and logfile="a.log". SessionParamName can replace the
    // word session.
    const QString program = ExecutablePath.isEmpty() ? RunningExecutable() : ExecutablePath;
    return quoted(program) + QStringLiteral("  ") + SessionParamName + QLatin1Char('=') + quoted(SessionFileName)
        + QStringLiteral(" logfile=") + quoted(LogFileName);
}

void TBatchOptions::CreateBatchFile()
{
    QFile file;
    // Made before the file is opened, so each later failure reports the file's own error text.
    const auto fail = [&file, this] {
        throw Exception(QStringLiteral("Can not write batch file ") + BatchFileName + QStringLiteral(": ")
                        + file.errorString());
    };
    try {
        // Replace mode overwrites an existing script. Its exception is rethrown with the script's
        // name, so the caller sees which file failed.
        OpenPrivateFile(file, BatchFileName, TPrivateFileMode::Replace);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not write batch file ") + BatchFileName + QStringLiteral(": ")
                        + ExceptionMessage(e));
    }
#ifdef Q_OS_WIN
    const QByteArray script = (CommandLine() + QStringLiteral("\r\n")).toLocal8Bit();
#else
    // Mode 0700 is set on the open handle before anything is written, so the script can be run
    // directly without a further step.
    const QByteArray script = (QStringLiteral("#!/bin/sh\n") + CommandLine() + QLatin1Char('\n')).toLocal8Bit();
    // Its owner's alone (0700), like the session it runs.
    if (::fchmod(file.handle(), 0700) != 0)
        fail();
#endif
    // A short write counts as a failure. Flushing pushes the buffered bytes out, so a full disk
    // shows up here.
    if (file.write(script) != script.size() || !file.flush())
        fail();
    file.close();
    // Closing can fail too, so the error is checked after close; otherwise a failed final write
    // would pass as success.
    if (file.error() != QFileDevice::NoError)
        fail();
}

// --- TLogonBatchOptions -------------------------------------------------------

bool TLogonBatchOptions::Validate()
{
    // Source is checked before Target, and a missing side is skipped. The first failing side's
    // message becomes the whole result, and the base names are then not checked.
    for (TLogonOption* side : {Source, Target}) {
        if (side && !side->Validate()) {
            ErrorMessage = side->ErrorMessage;
            return false;
        }
    }
    return TBatchOptions::Validate();
}

void TLogonBatchOptions::WriteLogonSettings()
{
    if (Source)
        Source->SaveToIniFile(SessionFileName, QStringLiteral("SourceDB"));
    if (Target)
        Target->SaveToIniFile(SessionFileName, QStringLiteral("TargetDB"));
}

void TLogonBatchOptions::CreateBatchFile()
{
    // Logons go into the session file before the script is written, so a failure storing them
    // throws before any script exists.
    WriteLogonSettings();
    TBatchOptions::CreateBatchFile();
}

QString TLogonBatchOptions::GetSourceTypeText() const
{
    // Empty when the side is absent or has no type name; a type name X gives "X (Source DB)".
    return Source && !Source->GetTypeName().isEmpty() ? Source->GetTypeName() + QStringLiteral(" (Source DB)")
                                                      : QString();
}

QString TLogonBatchOptions::GetTargetTypeText() const
{
    return Target && !Target->GetTypeName().isEmpty() ? Target->GetTypeName() + QStringLiteral(" (Target DB)")
                                                      : QString();
}

QString TLogonBatchOptions::MaskPassword(const QString& params, const QString& password)
{
    // The password itself wherever it stands (a quote inside it would end
    // the pattern below early and leave its rest shown).
    if (!password.isEmpty()) {
        QString text = params;
        // Replaces every occurrence, inside other parameters too. The recursive call then also
        // masks a quoted password= value. Example: user=ann password="s3cret" with password s3cret
        // gives user=ann password="******".
        text.replace(password, QStringLiteral("******"));
        return MaskPassword(text);
    }
    // Case-insensitive, and matches only the first password= value in double quotes, keeping its
    // name and spacing; a value without quotes is left as it is.
    static const QRegularExpression pattern(QStringLiteral("(password\\s*=\\s*)\"[^\"]*\""),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = params;
    const QRegularExpressionMatch m = pattern.match(text);
    if (m.hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + QStringLiteral("\"******\""));
    return text;
}

QString TLogonBatchOptions::GetSourceOptionText() const
{
    return Source ? MaskPassword(Source->GetCmdLineParams(), Source->Password) : QString();
}

QString TLogonBatchOptions::GetTargetOptionText() const
{
    return Target ? MaskPassword(Target->GetCmdLineParams(), Target->Password) : QString();
}

// --- TLogonBatchFileCreator ---------------------------------------------------

bool TLogonBatchFileCreator::show()
{
    // Copied on every showing, so the window always sees the creator's current connections and
    // program.
    m_options.Source = Source;
    m_options.Target = Target;
    m_options.ExecutablePath = ExecutablePath;
    // Without a window nothing is offered and the result is false.
    return ShowWindow ? ShowWindow(m_options) : false;
}

bool TLogonBatchFileCreator::Execute()
{
    // Fresh options each time, so names proposed by an earlier call do not carry over.
    m_options = TLogonBatchOptions();
    return show();
}

bool TLogonBatchFileCreator::ExecuteForSession(const QString& sessionFile)
{
    m_options = TLogonBatchOptions();
    m_options.SessionFileName = sessionFile;
    const QString suffix = QFileInfo(sessionFile).suffix();
    // Example: /data/run.ini gives /data/run.log and /data/run.sh (.bat on Windows). Without a
    // suffix, /data/run gives /data/run.log and /data/run.sh.
    if (suffix.isEmpty()) {
        m_options.LogFileName = sessionFile + QStringLiteral(".log");
        m_options.BatchFileName = sessionFile + TBatchOptions::ScriptExtension();
    } else {
        const QString extension = QLatin1Char('.') + suffix;
        // The extension at the end, not an earlier folder that happens to share it.
        const qsizetype at = sessionFile.lastIndexOf(extension);
        m_options.LogFileName = QString(sessionFile).replace(at, extension.size(), QStringLiteral(".log"));
        m_options.BatchFileName = QString(sessionFile).replace(at, extension.size(), TBatchOptions::ScriptExtension());
    }
    return show();
}
