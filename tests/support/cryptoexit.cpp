#include <openssl/crypto.h>

namespace {
// OpenSSL's own clean-up at exit deletes the key of its per-thread state while Qt's network
// threads may still be ending (a QNetworkAccessManager waits for its thread's event loop only):
// such a thread's state is then dropped unfreed and reported as leaked. Left to the thread's exit,
// it is freed there; what lives for the whole process stays reachable.
const int kNoCleanUpAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
} // namespace
