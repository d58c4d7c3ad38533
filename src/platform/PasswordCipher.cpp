/*
 * Enciphers and deciphers stored passwords with DES, eight bytes at a time, each block on its own
 * under one key. The key is derived from a key text: the text is hashed with MD5, and the
 * hexadecimal digits of the digest become the key bytes. The key text comes from the settings
 * store, or from a built-in default when the store holds none. Encrypt and Decrypt round-trip only
 * text whose characters each fit in one byte and that does not end in NUL, because zero padding is
 * stripped when deciphering.
 */
#include "platform/PasswordCipher.h"

#include "base/Exception.h"
#include "platform/SettingsStore.h"

#include <nettle/des.h>
#include <nettle/md5.h>

#include <QByteArray>

#include <array>

namespace {

// The 8 DES key bytes: the first 8 upper-case hexadecimal digits of the MD5
// digest of the first n bytes of the key text in UTF-16LE, n = its length.
std::array<uint8_t, DES_KEY_SIZE> desKey(const QString& keyText)
{
    QByteArray utf16;
    for (const QChar c : keyText) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    // Each character gave two bytes, low byte first, so keeping keyText.size() bytes keeps half of
    // them: for "abc" the hashed bytes are 'a', 0, 'b'.
    utf16.truncate(keyText.size());

    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, size_t(utf16.size()), reinterpret_cast<const uint8_t*>(utf16.constData()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex().toUpper();

    std::array<uint8_t, DES_KEY_SIZE> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(hex.at(qsizetype(i)));
    return key;
}

des_ctx context(const QString& keyText)
{
    const auto key = desKey(keyText);
    des_ctx ctx;
    des_set_key(&ctx, key.data()); // a weak key still sets the schedule
    return ctx;
}

} // namespace

QString PasswordCipher::DefaultKeyText()
{
    return QStringLiteral("Vt#26");
}

QString PasswordCipher::KeyText()
{
    SettingsStore store(QStringLiteral("Software\\Veltrane\\Tarnwell"));
    const QString key = store.ReadString(QStringLiteral("PasswordKeyText"));
    // An empty or missing store value falls back to the default key text.
    return key.isEmpty() ? DefaultKeyText() : key;
}

QString PasswordCipher::Encrypt(const QString& clearText)
{
    return Encrypt(clearText, KeyText());
}

QString PasswordCipher::Encrypt(const QString& clearText, const QString& keyText)
{
    // Decrypt strips trailing zero bytes as padding, so a trailing NUL would not come back.
    if (!clearText.isEmpty() && clearText.back() == QChar(0))
        throw Exception(QStringLiteral("Error: the last char is NULL char."));
    QByteArray block;
    for (const QChar c : clearText) {
        if (c.unicode() > 0xFF)
            throw Exception(
                QStringLiteral("The password holds the character \"%1\", which cannot be stored enciphered; "
                               "use a password of Latin-1 characters")
                    .arg(c));
        // One byte per character, which is why characters above 0xFF are refused.
        block.append(char(c.unicode()));
    }
    // Zero padding to whole blocks: a 5-character password becomes 8 bytes and then 16 hex digits,
    // and an empty one gives an empty result.
    while (block.size() % DES_BLOCK_SIZE != 0)
        block.append('\0');
    const des_ctx ctx = context(keyText);
    QByteArray out(block.size(), '\0');
    for (qsizetype at = 0; at < block.size(); at += DES_BLOCK_SIZE)
        des_encrypt(&ctx, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(out.data() + at),
                    reinterpret_cast<const uint8_t*>(block.constData() + at));
    // toHex writes lower-case digits; Decrypt accepts either case.
    return QString::fromLatin1(out.toHex());
}

QString PasswordCipher::Decrypt(const QString& cipherText)
{
    return Decrypt(cipherText, KeyText());
}

QString PasswordCipher::Decrypt(const QString& cipherText, const QString& keyText)
{
    static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    // An odd digit count cannot form whole bytes.
    if (cipherText.size() % 2 != 0)
        throw Exception(QStringLiteral("Error: not a Hex String"));
    for (const QChar c : cipherText)
        if (!hexDigits.contains(c))
            throw Exception(QStringLiteral("Error: not a Hex String"));
    QByteArray data = QByteArray::fromHex(cipherText.toLatin1());
    // Whole blocks only; a stray tail cannot be deciphered.
    if (data.size() % DES_BLOCK_SIZE != 0)
        throw Exception(QStringLiteral("Error: not a Hex String"));
    const des_ctx ctx = context(keyText);
    QByteArray clear(data.size(), '\0');
    for (qsizetype at = 0; at < data.size(); at += DES_BLOCK_SIZE)
        des_decrypt(&ctx, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(clear.data() + at),
                    reinterpret_cast<const uint8_t*>(data.constData() + at));
    // This removes the padding, and with it any zero bytes that ended the original text.
    while (!clear.isEmpty() && clear.back() == '\0')
        clear.chop(1);
    // Each byte becomes one Latin-1 character, mirroring how Encrypt stored them.
    return QString::fromLatin1(clear);
}
