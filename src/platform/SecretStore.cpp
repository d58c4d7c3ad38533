/*
 * Keeps connection passwords in the desktop's Secret Service through libsecret's synchronous
 * password calls, each item found by a single "name" attribute under one fixed schema. Every entry
 * point first checks that a session bus already exists, so libsecret is never left to start one.
 * Available also asks the bus daemon whether the service's name is owned or can be activated.
 * Failures are logged and become false, nullopt or nothing, never an exception. When built without
 * libsecret, every call reports that no service is there.
 */
#include "platform/SecretStore.h"

#include "base/Log.h"

#include <QByteArray>
#include <QFileInfo>

#ifdef TARNWELL_HAVE_LIBSECRET
// libsecret's headers name a struct member "signals", which Qt defines away.
#undef signals
#include <libsecret/secret.h>
// Puts Qt's keyword back once the libsecret header is read, so Qt code compiled after it still
// sees signals.
#define signals Q_SIGNALS
#endif

#include <cstdlib>

namespace SecretStore {

#ifdef TARNWELL_HAVE_LIBSECRET
namespace {

// The bus name a Secret Service claims; serviceOnBus looks for it first among the owned names and
// then among the activatable ones.
const char* const SecretName = "org.freedesktop.secrets";

const SecretSchema* schema()
{
    // Static, so the pointer handed to libsecret stays valid for the whole process; the attribute
    // list ends at the entry whose name is null.
    static const SecretSchema s = {"com.veltrane.Tarnwell.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// A session bus that is there already: its address in the environment, or
// the user's bus socket. Without one libsecret would try to start a bus.
bool sessionBusThere()
{
    // An address that is set but empty counts as none; the fallback is the socket "bus" in the
    // runtime folder, such as /run/user/1000/bus.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")).exists();
}

// The error's text, and the error freed.
QString take(GError* error)
{
    // A null error gives empty text, so callers may pass whatever the call left.
    if (!error)
        return QString();
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

// Whether the bus has a Secret Service running, or can start one. A bus
// alone is not enough: libsecret hands out a proxy even when nobody answers.
bool serviceOnBus()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        TLog::Global().Debug(QStringLiteral("No session bus: ") + take(error));
        return false;
    }
    const auto ask = [bus](const char* method, GVariant* args) -> GVariant* {
        GError* failure = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
        if (!reply)
            TLog::Global().Debug(QStringLiteral("The session bus did not answer %1: %2")
                                     .arg(QString::fromLatin1(method), take(failure)));
        return reply;
    };
    bool there = false;
    if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", SecretName))) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
        there = has;
    }
    // With no current owner, a service the bus can start on demand still counts.
    if (!there) {
        if (GVariant* names = ask("ListActivatableNames", nullptr)) {
            GVariantIter* iter = nullptr;
            const gchar* one = nullptr;
            g_variant_get(names, "(as)", &iter);
            // The "&s" format borrows each string from the variant, and the loop stops at the
            // first match.
            while (!there && g_variant_iter_loop(iter, "&s", &one))
                there = g_strcmp0(one, SecretName) == 0;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    }
    g_object_unref(bus);
    return there;
}

} // namespace

bool Available()
{
    // The environment check runs first, so no bus connection is tried when there is no bus.
    return sessionBusThere() && serviceOnBus();
}

bool Store(const QString& name, const QString& secret)
{
    if (!sessionBusThere())
        return false;
    const QByteArray key = name.toUtf8();
    QByteArray value = secret.toUtf8();
    const QByteArray label = (QStringLiteral("Tarnwell: ") + name).toUtf8();
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr,
                                   &error, "name", key.constData(), nullptr);
    // Zeroes this UTF-8 copy of the secret once libsecret has had it, whether or not the store
    // succeeded.
    value.fill('\0');
    if (!stored) {
        TLog::Global().Warn(
            QStringLiteral("The Secret Service did not keep the password of %1: %2").arg(name, take(error)));
        return false;
    }
    return true;
}

std::optional<QString> Lookup(const QString& name)
{
    if (!sessionBusThere())
        return std::nullopt;
    const QByteArray key = name.toUtf8();
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.constData(), nullptr);
    // A null result with no error means no item matches; only a real error is logged.
    if (!found) {
        if (error)
            TLog::Global().Warn(
                QStringLiteral("The Secret Service did not give the password of %1: %2").arg(name, take(error)));
        return std::nullopt;
    }
    const QString secret = QString::fromUtf8(found);
    secret_password_free(found); // overwritten before it is freed
    return secret;
}

void Remove(const QString& name)
{
    if (!sessionBusThere())
        return;
    const QByteArray key = name.toUtf8();
    GError* error = nullptr;
    // The call's own result is ignored, so a name with no item passes silently and only errors are
    // logged.
    secret_password_clear_sync(schema(), nullptr, &error, "name", key.constData(), nullptr);
    if (error)
        TLog::Global().Warn(
            QStringLiteral("The Secret Service did not forget the password of %1: %2").arg(name, take(error)));
}

#else

bool Available()
{
    return false;
}
bool Store(const QString&, const QString&)
{
    return false;
}
std::optional<QString> Lookup(const QString&)
{
    return std::nullopt;
}
void Remove(const QString&) {}

#endif

} // namespace SecretStore
