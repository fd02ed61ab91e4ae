// A keystore file (own, imported or restored from the home bridge), read as KeyStore reads it.
#include "fuzzsupport.h"
#include "share/keystore/keystore.h"
#include "share/keystore/keystoreloader.h"

#include <QBuffer>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlSimpleReader>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::quiet();
    KeyStore::setKeysDir(FuzzSupport::scratchDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyStore::clearCache();
    KeyStore store;
    // No file for this account: the store starts empty, with the pass phrase "fuzz".
    store.load(QStringLiteral("fuzz@example.com"), QStringLiteral("fuzz"));
    QByteArray input = FuzzSupport::bytes(data, size);
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    KeyStoreLoader loader(&store);
    QXmlSimpleReader reader;
    reader.setContentHandler(&loader);
    reader.setErrorHandler(&loader);
    QXmlInputSource source(&buffer);
    reader.parse(&source);
    store.toString();
    return 0;
}
QT_WARNING_POP
