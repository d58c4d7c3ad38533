#pragma once

#include <QString>

#include <optional>

// The desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge)
// over libsecret, for the passwords of remembered connections. Each secret is
// kept under one name (the connection's settings path and the key). Every
// call answers at once when no session bus is there; no call starts one.
namespace SecretStore {

// Whether a Secret Service answers on the session bus now.
bool Available();
// Keeps the secret under the name, replacing an older one; false when no
// service took it (the caller keeps its own form).
bool Store(const QString& name, const QString& secret);
// The secret kept under the name; nullopt when none is kept or no service
// answers.
std::optional<QString> Lookup(const QString& name);
// Forgets the secret kept under the name (nothing when there is none).
void Remove(const QString& name);

} // namespace SecretStore
