#pragma once

#include <QByteArray>

// Where the content builder keeps the message key of a message it encrypted for a
// HIPAA sender, and finds it again when it reuses that message's content file. The
// engine facade implements it over the data store and registers itself at start;
// tests register one of their own.
//
// Called from the sending thread: an implementation must be safe to call there.
class MessageKeyStore
{
public:
    virtual ~MessageKeyStore() = default;

    // The stored key (64 lower-case hexadecimal characters), empty when none is stored.
    virtual QByteArray emailKey(int emailId) = 0;
    // False when the key could not be stored.
    virtual bool setEmailKey(int emailId, const QByteArray& key) = 0;

    // The registered store; null while none is registered.
    static MessageKeyStore* instance();
    // Registers the store (null unregisters); the caller keeps ownership.
    static void setInstance(MessageKeyStore* store);
};
