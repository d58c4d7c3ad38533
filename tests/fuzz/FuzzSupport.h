#pragma once

// What Tarnwell's fuzz targets share: one start-up per process in a private
// throwaway home, texts made from the fuzzer's bytes, and the way a target
// reports a broken property (an abort the fuzzer keeps the input of).
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Sets up the process once: HOME and the XDG folders in a temporary folder,
// the regional settings of the tests, Tarnwell's start-up.
void Init();

// The bytes as UTF-8 text (invalid sequences become U+FFFD).
QString Text(const uint8_t* data, size_t size);

// A file path in the process's temporary folder.
QString WorkFile(const QString& name);

// Writes the bytes to the file whole; false when it cannot.
bool WriteFile(const QString& path, const uint8_t* data, size_t size);

// Prints what broke and aborts.
[[noreturn]] void Fail(const char* property, const QString& detail);

} // namespace fuzz
