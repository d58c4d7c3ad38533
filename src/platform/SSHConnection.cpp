/*
 * Opens an SSH session with libssh and forwards connections from a loopback listener through it to
 * RemotePort on SSHHost. Connect first drops any earlier tunnel, then builds a session
 * (OpenSession), connects and checks the host key (ReachServer, CheckHostKey), logs on with a
 * password, binds the listener (PickLocalPort), and finally starts the Pump thread. From then
 * until Disconnect joins that thread, only the thread touches m_session, m_listenFd and the
 * channels. AcceptHostKey runs the same connect-and-check steps and drops the session again.
 * m_stop and m_running are atomics because the caller's thread and the pump share them.
 */
#include "platform/SSHConnection.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"
#include "platform/Folders.h"

#include <libssh/libssh.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// Owns the libssh handle; destroying it disconnects and frees the session, so resetting m_session
// ends the connection.
struct TSSHConnection::Session {
    ssh_session ssh = nullptr;
    ~Session()
    {
        if (ssh) {
            ssh_disconnect(ssh);
            ssh_free(ssh);
        }
    }
};

namespace {

// Text of the last libssh error recorded on the session, used to finish exception messages.
QString sshError(ssh_session s)
{
    return QString::fromUtf8(ssh_get_error(s));
}

// Bits of the server key: from its type, or the RSA modulus in its blob.
int keyBits(ssh_key key)
{
    // Curve keys have a fixed size. For any other type the size is taken from the third
    // length-prefixed field of the exported blob, and 0 comes back when export or parsing fails.
    switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519: return 256;
    case SSH_KEYTYPE_ECDSA_P256: return 256;
    case SSH_KEYTYPE_ECDSA_P384: return 384;
    case SSH_KEYTYPE_ECDSA_P521: return 521;
    default: break;
    }
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK)
        return 0;
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData());
    const size_t len = size_t(blob.size());
    int bits = 0;
    size_t at = 0;
    // Reads a 4-byte big-endian length at `at` and moves past it. It is false when the length
    // bytes or the body they announce would run past the blob.
    auto next = [&](size_t& n) {
        if (at + 4 > len)
            return false;
        n = (size_t(p[at]) << 24) | (size_t(p[at + 1]) << 16) | (size_t(p[at + 2]) << 8) | size_t(p[at + 3]);
        at += 4;
        return at + n <= len;
    };
    size_t n = 0;
    // The comma steps over the previous field's body before the next length is read. The three
    // fields are the type name, the exponent and the modulus, which ends up at `at` with length n.
    if (next(n) && (at += n, next(n)) && (at += n, next(n))) { // type, e, n
        size_t start = at;
        // Leading zero bytes, such as the sign byte of a positive mpint, carry no bits.
        while (n > 0 && p[start] == 0) {
            ++start;
            --n;
        }
        if (n > 0) {
            bits = int(n * 8);
            // The leading zero bits of the first byte are dropped. For example, a 257-byte modulus
            // starting 00 C3 leaves 256 bytes, giving 2048 bits, since C3 has its top bit set; a
            // first byte of 5F would give 2047.
            for (unsigned char top = p[start]; (top & 0x80) == 0 && bits > 0; top <<= 1)
                --bits;
        }
    }
    return bits;
}

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer an error return rather than a
// SIGPIPE, and both a zero and a negative result give false.
bool sendAll(int fd, const char* data, int size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= int(n);
    }
    return true;
}

// Loops until libssh has taken every byte, giving false on a zero or error return.
bool writeAll(ssh_channel channel, const char* data, int size)
{
    while (size > 0) {
        const int n = ssh_channel_write(channel, data, uint32_t(size));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

TSSHConnection::TSSHConnection()
{
    // This is the default path only; callers may set KnownHostsFile to another path before
    // connecting.
    KnownHostsFile = Folders::AppData() + QStringLiteral("/known_hosts");
}

TSSHConnection::~TSSHConnection()
{
    // Joins the pump thread before the members it uses are destroyed; destroying a std::thread
    // that is still joinable would end the program.
    Disconnect();
}

// Calling this again after the socket is closed does nothing, because fd -1 marks "no listener".
void TSSHConnection::CloseListener()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

// Each failed probe moves LocalPort up by one, and the port that binds is kept. For example,
// starting at 4217 with 4217 and 4218 taken, the listener binds 4219 and LocalPort stays 4219.
// After PortProbes failures it throws, leaving LocalPort at the start plus PortProbes minus one.
void TSSHConnection::PickLocalPort()
{
    CloseListener();
    for (int probe = 1;; ++probe) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw Exception(QStringLiteral("Can not use SSH tunneling: bing listen port error."));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(LocalPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only the loopback address is bound, so the port is not reachable from other hosts.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0) {
            m_listenFd = fd;
            return;
        }
        ::close(fd);
        if (probe == PortProbes)
            throw Exception(QStringLiteral("Can not use SSH tunneling: bing listen port error."));
        ++LocalPort;
    }
}

namespace {

// Whether a key is marked @revoked in a known-hosts file: such a key is never
// accepted, whatever else the files say of it (libssh reads no markers).
bool revokedIn(const QString& file, const QString& keyType, const QString& keyBase64)
{
    // A file that cannot be opened, including one that does not exist, counts as "not revoked".
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // simplified() folds runs of whitespace, so the fields are marker, hosts, key type and
        // key. The host field is not compared, so a revoked key is refused for every host.
        const QStringList parts = QString::fromUtf8(raw).simplified().split(QLatin1Char(' '));
        if (parts.size() >= 4 && parts.at(0).compare(QLatin1String("@revoked"), Qt::CaseInsensitive) == 0
            && parts.at(2) == keyType && parts.at(3) == keyBase64)
            return true;
    }
    return false;
}

} // namespace

// Revocation is checked first, because libssh would report a revoked key listed in either file as
// known. When the key could not be exported, keyText is empty and this check is skipped. After
// that, known keys return false, while changed, other-type or error states throw. Only an unknown
// key reaches the fingerprint, bits and confirmation path.
bool TSSHConnection::CheckHostKey()
{
    ssh_session s = m_session->ssh;
    {
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(s, &key) != SSH_OK)
            throw Exception(QStringLiteral("Cannot read the host key of the SSH server: ") + sshError(s));
        char* base64 = nullptr;
        const bool exported = ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK;
        const QString keyType = QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key)));
        const QString keyText = exported ? QString::fromUtf8(base64) : QString();
        ssh_string_free_char(base64);
        ssh_key_free(key);
        // Both lists libssh consults are searched, because a key marked revoked in either one must
        // be refused.
        for (const QString& file : {KnownHostsFile, UserKnownHostsFile()})
            if (!keyText.isEmpty() && revokedIn(file, keyType, keyText))
                throw Exception(QStringLiteral("The host key of the SSH server %1:%2 is marked @revoked in \"%3\"; "
                                               "the connection is refused.")
                                    .arg(SSHHost)
                                    .arg(SSHPort)
                                    .arg(file));
    }
    const ssh_known_hosts_e state = ssh_session_is_known_server(s);
    if (state == SSH_KNOWN_HOSTS_OK)
        return false;
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER)
        throw Exception(QStringLiteral("The host key of the SSH server %1:%2 has changed since it was accepted; "
                                       "the connection is refused. If the change is expected, remove the old key "
                                       "from \"%3\" (or from ~/.ssh/known_hosts).")
                            .arg(SSHHost)
                            .arg(SSHPort)
                            .arg(KnownHostsFile));
    if (state == SSH_KNOWN_HOSTS_ERROR)
        throw Exception(QStringLiteral("Cannot check the host key of the SSH server: ") + sshError(s));

    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK)
        throw Exception(QStringLiteral("Cannot read the host key of the SSH server: ") + sshError(s));
    unsigned char* hash = nullptr;
    size_t hashLen = 0;
    QString fingerprint;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == SSH_OK) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
        fingerprint = QString::fromUtf8(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    const int bits = keyBits(key);
    ssh_key_free(key);

    const QString question = QStringLiteral("The authenticity of server can not be verified.\r\n"
                                            "Fingerprint for the key received from server: %1.\r\n"
                                            "Key length: %2 bits.\r\n"
                                            "Are you sure you want to continue connecting?")
                                 .arg(fingerprint)
                                 .arg(bits);
    const QString expected = ExpectedFingerprint.trimmed();
    // A bare fingerprint gets the prefix added, so "abc" compares as "SHA256:abc".
    const auto sameFingerprint = [&fingerprint](QString given) {
        if (!given.startsWith(QLatin1String("SHA256:")))
            given.prepend(QLatin1String("SHA256:"));
        return given == fingerprint;
    };
    // A matching ExpectedFingerprint accepts the key without calling ConfirmHostKey. A mismatch
    // throws, even if a callback is set.
    if (!expected.isEmpty() && !sameFingerprint(expected))
        throw Exception(QStringLiteral("The host key of the SSH server %1:%2 has the fingerprint %3, not the %4 "
                                       "given; it is not accepted.")
                            .arg(SSHHost)
                            .arg(SSHPort)
                            .arg(fingerprint, expected));
    // An empty std::function stands for an unattended run, so it throws rather than being called.
    if (expected.isEmpty() && !ConfirmHostKey)
        throw Exception(QStringLiteral("The host key of the SSH server %1:%2 is not known (fingerprint %3) and "
                                       "nobody can confirm it in an unattended run. Accept it once with "
                                       "\"tarnwell --accept-host-key=%1:%2\" (it is kept in \"%4\"), or "
                                       "connect once with ssh, which keeps it in ~/.ssh/known_hosts.")
                            .arg(SSHHost)
                            .arg(SSHPort)
                            .arg(fingerprint, KnownHostsFile));
    if (expected.isEmpty() && !ConfirmHostKey(question))
        throw Exception(
            QStringLiteral("The host key of the SSH server %1:%2 was not accepted.").arg(SSHHost).arg(SSHPort));
    // The file is made private before libssh appends to it (it would create
    // it readable by all).
    if (!QFileInfo::exists(KnownHostsFile)) {
        QFile created;
        // CreateNew makes the file private from the start. KeepPrivate then also covers a file
        // that already existed.
        OpenPrivateFile(created, KnownHostsFile, TPrivateFileMode::CreateNew);
    }
    Folders::KeepPrivate(KnownHostsFile);
    // libssh writes the entry to the file set through SSH_OPTIONS_KNOWNHOSTS, which is
    // KnownHostsFile and never the user's ~/.ssh list.
    if (ssh_session_update_known_hosts(s) != SSH_OK)
        throw Exception(QStringLiteral("Cannot store the host key in \"%1\": %2").arg(KnownHostsFile, sshError(s)));
    return true;
}

QString TSSHConnection::UserKnownHostsFile()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

bool TSSHConnection::AcceptHostKey()
{
    // Disconnect first stops a running tunnel, because OpenSession replaces the m_session the pump
    // thread is using.
    Disconnect();
    OpenSession();
    // The guard drops the session on return and on throw alike, so the check never leaves a
    // connection open. No pump thread is started.
    struct Done {
        TSSHConnection* c;
        ~Done() { c->m_session.reset(); }
    } done{this};
    return ReachServer();
}

bool TSSHConnection::ReachServer()
{
    ssh_session s = m_session->ssh;
    // ssh_connect blocks until it finishes or fails, and the 15-second timeout set in OpenSession
    // applies to it.
    if (ssh_connect(s) != SSH_OK)
        throw Exception(QStringLiteral("Cannot connect to the SSH server %1:%2: ").arg(SSHHost).arg(SSHPort)
                        + sshError(s));
    return CheckHostKey();
}

void TSSHConnection::OpenSession()
{
    // Nothing checks whether ssh_new returned null before the options are set on it.
    m_session = std::make_unique<Session>();
    m_session->ssh = ssh_new();
    ssh_session s = m_session->ssh;
    const QByteArray host = SSHHost.toUtf8();
    const QByteArray user = SSHUserName.toUtf8();
    const QByteArray knownHosts = KnownHostsFile.toUtf8();
    // SSH_OPTIONS_PORT takes a pointer to unsigned int and SSH_OPTIONS_TIMEOUT a pointer to long
    // (seconds), so the locals have exactly those types.
    const unsigned int port = unsigned(SSHPort);
    const long timeout = 15;
    ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    // With no user name, the option is left to libssh's own default.
    if (!user.isEmpty())
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    // libssh reads the "global" file as a second list: the user's own ssh
    // keys count too. A changed key in either is refused.
    const QByteArray userKnownHosts = UserKnownHostsFile().toUtf8();
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, userKnownHosts.constData());
}

void TSSHConnection::Connect()
{
    Disconnect();
    OpenSession();
    ssh_session s = m_session->ssh;
    try {
        // The result of ReachServer is ignored here: whether the key was known or newly accepted,
        // the connection goes on, and a refused key has already thrown.
        ReachServer();
        if (AuthenticationKind != QLatin1String("Password"))
            throw Exception(QStringLiteral("SSH authentication \"%1\" is not supported").arg(AuthenticationKind));
        if (ssh_userauth_password(s, nullptr, SSHPassword.toUtf8().constData()) != SSH_AUTH_SUCCESS)
            throw Exception(QStringLiteral("SSH logon of user %1 failed: ").arg(SSHUserName) + sshError(s));
        PickLocalPort();
    } catch (...) {
        m_session.reset();
        CloseListener();
        throw;
    }
    // Disconnect set m_stop to true, so it must be cleared before the thread starts, or Pump would
    // return at once.
    m_stop = false;
    m_running = true;
    m_pump = std::thread([this] { Pump(); });
    TLog::Global().Debug(QStringLiteral("TSSHConnection.Connect 127.0.0.1:%1 -> %2:%3 via %2:%4")
                             .arg(LocalPort)
                             .arg(SSHHost)
                             .arg(RemotePort)
                             .arg(SSHPort));
}

void TSSHConnection::Disconnect()
{
    // The order matters: the thread is stopped and joined before the listener and session it uses
    // are closed. Calling Disconnect when nothing runs only sets the flags.
    m_stop = true;
    if (m_pump.joinable())
        m_pump.join();
    m_running = false;
    CloseListener();
    m_session.reset();
}

namespace {

// Whether the connection accepted on the tunnel's port comes from this
// process (the database client Tarnwell opens): its peer is a socket of ours
// whose local port is the peer's port. Any other local process, of this user
// or another, is refused, so nobody else reaches the server through the
// tunnel. Read from /proc (the socket table and this process's files).
bool peerIsThisProcess(int client, int listenPort)
{
#ifdef Q_OS_LINUX
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    const unsigned peerPort = ntohs(peer.sin_port);
    // The socket's inode: local port = the peer's, remote port = the tunnel's.
    QString inode;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        bool ok1 = false, ok2 = false;
        const unsigned local = fields.at(1).mid(fields.at(1).indexOf(':') + 1).toUInt(&ok1, 16);
        const unsigned remote = fields.at(2).mid(fields.at(2).indexOf(':') + 1).toUInt(&ok2, 16);
        if (ok1 && ok2 && local == peerPort && remote == unsigned(listenPort)) {
            inode = QString::fromLatin1(fields.at(9));
            break;
        }
    }
    // An inode of 0, or no matching line at all, gives no socket to look for.
    if (inode.isEmpty() || inode == QLatin1String("0"))
        return false;
    const QString wanted = QStringLiteral("socket:[%1]").arg(inode);
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        // readlink adds no terminator, so only the first n bytes are compared.
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n > 0 && QLatin1String(target, n) == wanted)
            return true;
    }
    return false;
#else
    (void)client;
    (void)listenPort;
    return true;
#endif
}

} // namespace

// Runs on the tunnel's own thread, which alone uses the SSH session from
// Connect to Disconnect.
void TSSHConnection::Pump()
{
    // Each Pair joins one accepted client socket to its forwarding channel. closePair marks a pair
    // closed with fd -1, and the pair is only erased after the loop, so the pollfd indices stay
    // aligned while it runs.
    struct Pair {
        int fd;
        ssh_channel channel;
    };
    std::vector<Pair> pairs;
    ssh_session s = m_session->ssh;
    const QByteArray destHost = SSHHost.toUtf8();
    char buffer[32768];

    auto closePair = [](Pair& p) {
        ssh_channel_send_eof(p.channel);
        ssh_channel_close(p.channel);
        ssh_channel_free(p.channel);
        ::close(p.fd);
        p.fd = -1;
    };

    while (!m_stop) {
        std::vector<pollfd> fds;
        // pollfd order is fixed: listener, then the SSH socket, then one entry per pair in pairs
        // order, which is what the i + 2 lookup below relies on. The SSH socket is polled so that
        // incoming channel data wakes the loop.
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({ssh_get_fd(s), POLLIN, 0});
        for (const Pair& p : pairs)
            fds.push_back({p.fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 20);

        if (fds[0].revents & POLLIN) {
            int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && !peerIsThisProcess(client, LocalPort)) {
                TLog::Global().Warn(QStringLiteral("A connection to the SSH tunnel's port %1 from another program was "
                                                   "refused")
                                        .arg(LocalPort));
                ::close(client);
                client = -1;
            }
            if (client >= 0) {
                ssh_channel channel = ssh_channel_new(s);
                if (channel
                    && ssh_channel_open_forward(channel, destHost.constData(), RemotePort, "127.0.0.1", LocalPort)
                        == SSH_OK) {
                    pairs.push_back({client, channel});
                } else {
                    // The database client sees its connection closed and reports it.
                    if (channel)
                        ssh_channel_free(channel);
                    ::close(client);
                }
            }
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            // A pair added during this pass has no pollfd yet, so it gets no events; its channel
            // is still read below.
            const short events = i + 2 < fds.size() ? fds[i + 2].revents : 0;
            // POLLHUP and POLLERR also lead to recv, whose zero or error result closes the pair.
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !writeAll(p.channel, buffer, int(n))) {
                    closePair(p);
                    continue;
                }
            }
            // Drains everything libssh has buffered for the channel. A read of 0 on a channel that
            // is at EOF or closed ends the pair, while a plain 0 just waits for the next pass.
            for (;;) {
                const int n = ssh_channel_read_nonblocking(p.channel, buffer, sizeof buffer, 0);
                if (n > 0) {
                    if (!sendAll(p.fd, buffer, n)) {
                        closePair(p);
                        break;
                    }
                    continue;
                }
                if (n == SSH_ERROR || ssh_channel_is_eof(p.channel) || ssh_channel_is_closed(p.channel))
                    closePair(p);
                break;
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.fd < 0; });
    }
    // On stop, every open pair gets EOF, is closed and freed, and its client socket is shut.
    for (Pair& p : pairs)
        closePair(p);
}
