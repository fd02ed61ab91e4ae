// The packet stream of an encrypted message, cut into blocks, with a test private key.
#include "fuzzsupport.h"
#include "share/encdec/decryptor.h"

#include <cstdlib>

namespace {
// Loading the key costs far more than a run: one decryptor, reset before every input.
Decryptor* g_decryptor = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    const QByteArray privateKey = FuzzSupport::testPrivateKey();
    g_decryptor = new Decryptor;
    if (!g_decryptor->addPrivateKey(reinterpret_cast<const unsigned char*>(privateKey.constData()))) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Decryptor& decryptor = *g_decryptor;
    decryptor.reset();
    FuzzSupport::feedInPieces(FuzzSupport::bytes(data, size), [&](const QByteArray& piece) {
        delete decryptor.decrypt(reinterpret_cast<const unsigned char*>(piece.constData()),
            static_cast<unsigned short>(piece.size()));
    });
    decryptor.finish();
    return 0;
}
