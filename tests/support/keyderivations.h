#pragma once

// Counts the password key derivations of this process: every PBKDF2-HMAC-SHA1 run with the
// work factor of a password's key, whoever runs it (SQLCipher opening a connection with a
// password, or our own code). Link keyderivations.cpp into the executable: its definition takes
// the place of OpenSSL's for the executable and forwards to it.
namespace KeyDerivations {
int count();
}
