/*
 * Handles the arguments that start with "--", and "-h", before any name=value parameter is read:
 * the usage text, the version text and accepting an SSH host key. HandleOptions acts on the first
 * such argument, sets its exit code and passes over everything else. Print converts text to the
 * local encoding and flushes at once, so lines on stdout and stderr come out in order. The
 * host-key path parses HOST[:PORT][=FINGERPRINT], then lets the SSH connection compare the key or
 * ask, reading the answer from standard input only when it is a terminal.
 */
#include "cmdline/CommandLineHelp.h"

#include "UsageText.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "platform/SSHConnection.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace CommandLineHelp {

QString UsageText()
{
    return QString::fromUtf8(TarnwellUsageText());
}

QString VersionText()
{
    return QStringLiteral("tarnwell " TARNWELL_VERSION_TEXT "\n"
                          "Copyright (C) 2026 The Tarnwell developers.\n"
                          "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

void Print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    // Flushed at once, so a prompt such as the yes/no question in acceptHostKey shows before the
    // blocking read of the answer.
    std::fflush(to);
}

namespace {

// HOST[:PORT], PORT 22 when left out; [v6-address]:PORT for IPv6.
bool splitHost(const QString& text, QString* host, int* port)
{
    // The port starts at 22, so a host given without one answers 22; "HOST:2222" gives host "HOST"
    // and port 2222.
    QString h = text.trimmed();
    *port = 22;
    qsizetype colon = -1;
    // A bracketed IPv6 address holds colons of its own, so the port colon is looked for only from
    // the closing bracket on; "[a:b]:2200" gives host "a:b" and port 2200.
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        colon = h.indexOf(QLatin1Char(':'), close);
        *host = h.mid(1, close - 1);
        // Text between "]" and the colon, as in "[a]x:22", is refused.
        if (colon >= 0 && colon != close + 1)
            return false;
    } else {
        // Without brackets the last colon is the one that separates the port.
        colon = h.lastIndexOf(QLatin1Char(':'));
        *host = colon < 0 ? h : h.left(colon);
    }
    if (colon >= 0) {
        bool ok = false;
        *port = h.mid(colon + 1).toInt(&ok);
        // toInt fails on empty or non-numeric text, so "HOST:" and "HOST:ssh" are refused, as is
        // any port outside 1..65535.
        if (!ok || *port < 1 || *port > 65535)
            return false;
    }
    // An empty host, as in ":22" or "[]:22", is refused even when the port is good.
    return !host->isEmpty();
}

// Answers the program's exit code: 2 for a bad value or a key nobody can confirm, 0 when the key
// is accepted or already known, 1 when the connection throws.
int acceptHostKey(const QString& value)
{
    // HOST[:PORT][=SHA256:…]: the fingerprint the key must have.
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    // Only the first "=" splits, so the fingerprint keeps any later "="; "HOST=" leaves an empty
    // fingerprint and is refused below.
    const QString hostPart = equals < 0 ? value : value.left(equals);
    const QString fingerprint = equals < 0 ? QString() : value.mid(equals + 1).trimmed();
    QString host;
    int port = 22;
    if (!splitHost(hostPart, &host, &port) || (equals >= 0 && fingerprint.isEmpty())) {
        Print(stderr,
              QStringLiteral("tarnwell: --accept-host-key: '%1' is not HOST, HOST:PORT or "
                             "HOST:PORT=SHA256:FINGERPRINT\n")
                  .arg(LogSafeText(value, QLatin1StringView("\n"))));
        return 2;
    }
    // Asked on a terminal; without one only the fingerprint given is accepted.
    const bool ask = ::isatty(STDIN_FILENO) != 0;
    // On a terminal a missing fingerprint means the user is asked; without one the run must name
    // the fingerprint it expects.
    if (!ask && fingerprint.isEmpty()) {
        Print(stderr,
              QStringLiteral("tarnwell: --accept-host-key: nobody can compare the key's fingerprint without a "
                             "terminal; give the fingerprint you expect: "
                             "--accept-host-key=%1:%2=SHA256:...\n")
                  .arg(host)
                  .arg(port));
        return 2;
    }
    TSSHConnection ssh;
    ssh.SSHHost = host;
    ssh.SSHPort = port;
    ssh.ExpectedFingerprint = fingerprint;
    // The question is always printed, but without a terminal the answer is no; with one, only
    // "yes" in any case after trimming counts, so an empty line or the end of input refuses.
    ssh.ConfirmHostKey = [ask](const QString& question) {
        Print(stderr, question + QStringLiteral(" [yes/no] "));
        if (!ask)
            return false;
        std::string answer;
        std::getline(std::cin, answer);
        return QString::fromStdString(answer).trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    };
    try {
        // false means the key was known already; the message names the connection's KnownHostsFile
        // either way.
        const bool added = ssh.AcceptHostKey();
        Print(stdout,
              (added ? QStringLiteral("The host key of %1:%2 is accepted and kept in \"%3\".\n")
                     : QStringLiteral("The host key of %1:%2 is known already (\"%3\" or ~/.ssh/known_hosts).\n"))
                  .arg(host)
                  .arg(port)
                  .arg(ssh.KnownHostsFile));
        return 0;
    } catch (const std::exception& e) {
        // Any std::exception from the connection becomes exit code 1, its message kept to one line
        // by LogSafeText.
        Print(stderr,
              QStringLiteral("tarnwell: ") + LogSafeText(ExceptionMessage(e), QLatin1StringView("\n"))
                  + QLatin1Char('\n'));
        return 1;
    }
}

} // namespace

// Only the first argument that starts with "--", or is exactly "-h", decides; later ones are not
// looked at, so "--version --help" prints the version only.
bool HandleOptions(const QStringList& arguments, int* exitCode)
{
    for (const QString& argument : arguments) {
        // A single-dash argument other than "-h" is left as a parameter here rather than treated
        // as an unknown option.
        if (!argument.startsWith(QLatin1String("--")) && argument != QLatin1String("-h"))
            continue;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            Print(stdout, UsageText());
            *exitCode = 0;
        } else if (argument == QLatin1String("--version")) {
            Print(stdout, VersionText());
            *exitCode = 0;
        } else if (argument.startsWith(QLatin1String("--accept-host-key="))) {
            *exitCode = acceptHostKey(argument.mid(int(qstrlen("--accept-host-key="))));
        } else {
            // The option's name only: what follows "=" may be a secret typed in the wrong place.
            Print(stderr,
                  QStringLiteral("tarnwell: unknown option %1\n\n").arg(argument.section(QLatin1Char('='), 0, 0))
                      + UsageText());
            *exitCode = 2;
        }
        // Returning at once makes each option act alone.
        return true;
    }
    return false;
}

} // namespace CommandLineHelp
