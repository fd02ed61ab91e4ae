#pragma once

#include "share/keystore/keystore.h"

#include <QString>

class MimeDecryptor;

// The private keys with which the receiving and the decryption retry workers open an
// account's end-to-end encrypted mail.
namespace AccountKeys {

// The keystore of the account's key manager. When the manager has none bound yet, the
// keystore is loaded with the mail login and password and handed to the manager, which
// then checks its key with the server. `ok` is false without a registered key manager
// or when the keystore cannot be loaded.
KeyStore keyStoreFor(int profileId, const QString& login, const QString& password, bool* ok);

// Gives every private key of the keystore to the decryptor, in keystore order.
void addPrivateKeys(MimeDecryptor* decryptor, const KeyStore& keyStore);

} // namespace AccountKeys
