#include "keyderivations.h"

#include <openssl/evp.h>

#include <atomic>
#include <dlfcn.h>

namespace {
std::atomic<int> g_count { 0 };
// SQLCipher derives the key of its page checksums from the page key with two iterations.
const int kFastIterations = 2;
} // namespace

int KeyDerivations::count()
{
    return g_count.load();
}

extern "C" int PKCS5_PBKDF2_HMAC_SHA1(
    const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter, int keylen, unsigned char* out)
{
    using Function = int (*)(const char*, int, const unsigned char*, int, int, int, unsigned char*);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC_SHA1"));
    if (iter > kFastIterations) {
        ++g_count;
    }
    return real(pass, passlen, salt, saltlen, iter, keylen, out);
}
