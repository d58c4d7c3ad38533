// The stored-password cipher: any stored text deciphers or is refused with a
// message; any password it takes deciphers back to itself.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "platform/PasswordCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString text = fuzz::Text(data, size);
    try {
        PasswordCipher::Decrypt(text);
    } catch (const Exception&) {}
    // The bytes as Latin-1 reach every character a stored password can hold.
    const QString password = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    QString stored;
    try {
        stored = PasswordCipher::Encrypt(password);
    } catch (const Exception&) {
        return 0;
    }
    const QString back = PasswordCipher::Decrypt(stored);
    if (back != password)
        fuzz::Fail("a password deciphers to another text", stored);
    return 0;
}
