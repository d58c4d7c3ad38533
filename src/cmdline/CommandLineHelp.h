#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// The options that start with "--": help, version and accepting an SSH host
// key. Everything else on a command line is a name=value parameter.
namespace CommandLineHelp {

QString UsageText();
QString VersionText();
// Text to a terminal stream in the local encoding, flushed at once.
void Print(std::FILE* to, const QString& text);

// What main does before anything else. Answers true, with the exit code,
// when the arguments (without the program) held an option that ends the
// program: --help and --version (0), --accept-host-key (0 or 1), an unknown
// option (2, the usage on standard error). No display and no server is
// touched but for the host whose key is asked for.
bool HandleOptions(const QStringList& arguments, int* exitCode);

} // namespace CommandLineHelp
