// A received message text, plain or encrypted, cut into blocks, with a test private key.
#include "fuzzsupport.h"
#include "share/encdec/mimedecryptor.h"

#include <cstdlib>

namespace {
// Loading the key costs far more than a run: one decryptor, reset before every input.
MimeDecryptor* g_decryptor = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    const QByteArray privateKey = FuzzSupport::testPrivateKey();
    g_decryptor = new MimeDecryptor;
    if (!g_decryptor->addPrivateKey(privateKey.constData())) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MimeDecryptor& decryptor = *g_decryptor;
    decryptor.reset();
    FuzzSupport::feedInPieces(FuzzSupport::bytes(data, size), [&](const QByteArray& piece) {
        bool ok = true;
        decryptor.decrypt(piece, &ok);
    });
    bool ok = true;
    decryptor.finish(&ok);
    return 0;
}
