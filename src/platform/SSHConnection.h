#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// An SSH tunnel to the database: after Connect a listener on 127.0.0.1 at
// LocalPort forwards every accepted connection through the SSH server to
// RemotePort on SSHHost. Host keys are checked against the known-hosts file
// of the application-data folder and the user's ~/.ssh/known_hosts (keys
// accepted there are trusted too); an unknown key is accepted only when
// ConfirmHostKey says yes (the windows ask the user; an unattended run has no
// one to ask and refuses), and a changed key is always refused.
class TSSHConnection {
public:
    static constexpr int FirstLocalPort = 4217;
    static constexpr int PortProbes = 20;

    // Creates the application-data folder for the known-hosts file.
    TSSHConnection();
    ~TSSHConnection();
    TSSHConnection(const TSSHConnection&) = delete;
    TSSHConnection& operator=(const TSSHConnection&) = delete;

    QString SSHHost;
    qint32 SSHPort = 22;
    QString SSHUserName;
    QString SSHPassword;
    QString AuthenticationKind = QStringLiteral("Password");
    qint32 LocalPort = FirstLocalPort; // only grows, so the next tunnel starts at the last port used
    qint32 RemotePort = 0;
    QString KnownHostsFile;

    // Asked with the question text; true accepts and remembers the key.
    std::function<bool(const QString& question)> ConfirmHostKey;
    // The SHA256 fingerprint ("SHA256:…") an unknown host key must have to be
    // accepted without asking (tarnwell --accept-host-key=HOST:PORT=SHA256:…);
    // another key is refused.
    QString ExpectedFingerprint;

    void Connect();
    void Disconnect();
    // Reaches the SSH server only to check its host key, accepting an unknown
    // one through ConfirmHostKey. True when the key was added, false when it
    // was known already; raises for a changed or refused key.
    bool AcceptHostKey();
    // The ssh client's known-hosts file of the user.
    static QString UserKnownHostsFile();
    // Finds a free local port from LocalPort on (at most 20 probes) and keeps
    // it bound for the listener; raises "Can not use SSH tunneling: bing
    // listen port error." when all probes fail.
    void PickLocalPort();
    bool Connected() const { return m_running; }

private:
    struct Session;
    // True when an unknown key was accepted and stored.
    bool CheckHostKey();
    void OpenSession();
    // Connects the session and checks the host key (CheckHostKey's answer).
    bool ReachServer();
    void Pump();
    void CloseListener();

    std::unique_ptr<Session> m_session;
    int m_listenFd = -1;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};
