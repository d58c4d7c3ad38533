#pragma once

#include <QString>

// The cipher of stored passwords (connection settings in the settings store,
// session and batch files): DES in ECB mode under a key derived by MD5 from a
// short key text, written as lower-case hexadecimal. The key text is a
// setting ("PasswordKeyText" under Software\Veltrane\Tarnwell) whose default
// is Tarnwell's own value, so passwords stored by any run stay readable.
class PasswordCipher {
public:
    static QString DefaultKeyText();
    // The key text in force: the setting, or the default when it is not set.
    static QString KeyText();

    // Raises "Error: the last char is NULL char." for a text ending in U+0000,
    // and an error naming the password when it holds characters beyond
    // U+00FF, which the stored form cannot carry.
    static QString Encrypt(const QString& clearText);
    static QString Encrypt(const QString& clearText, const QString& keyText);
    // Raises "Error: not a Hex String" for text that is not hexadecimal.
    static QString Decrypt(const QString& cipherText);
    static QString Decrypt(const QString& cipherText, const QString& keyText);
};
