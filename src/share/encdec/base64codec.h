#pragma once

#include <QByteArray>

// Standard Base64 of whole buffers through OpenSSL's table coder, much faster than the
// character-by-character Qt coder on multi-megabyte messages.
namespace Base64Codec {

QByteArray encode(const char* data, int length);
// Writes the Base64 of `length` bytes to `out` (room for 4 characters per 3 bytes, rounded up);
// returns the number of characters.
int encodeInto(const char* data, int length, char* out);

} // namespace Base64Codec
