/*
 * Finds an account's key store and passes its private keys to a decryptor. keyStoreFor() prefers
 * the store the account's KeyManager already holds; otherwise it loads one with the login and
 * password and hands it to the manager. On failure it returns a default-built store and leaves ok
 * false.
 */
#include "engine/accountkeys.h"

#include "share/encdec/mimedecryptor.h"
#include "share/keystore/keystoreobserver.h"
#include "share/tools/log/logger.h"

#include <QSslKey>

namespace {
Log::Logger l("AccountKeys");
}

namespace AccountKeys {

KeyStore keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok)
{
    *ok = false;
    const QSharedPointer<KeyManager> manager = KeystoreObserver::instance()->keyManager(profileId);
    if (!manager) {
        l.error(nullptr) << "KeyManager is null for profile: " << profileId;
        return KeyStore();
    }
    const KeyStore bound = manager->keyStore();
    if (!bound.isNull()) {
        *ok = true;
        return bound;
    }
    KeyStore store;
    if (!store.load(login, password)) {
        l.error(nullptr) << "KeyStore::load() failed";
        return KeyStore();
    }
    manager->setKeyStore(store, true);
    *ok = true;
    return store;
}

void addPrivateKeys(MimeDecryptor* decryptor, const KeyStore& keyStore)
{
    for (const QSslKey& key : keyStore.privateKeys()) {
        // The PEM bytes are a temporary, so the pointer is valid only during this call.
        decryptor->addPrivateKey(key.toPem().constData());
    }
}

} // namespace AccountKeys
