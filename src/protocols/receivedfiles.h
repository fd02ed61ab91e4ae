#pragma once

#include "protocols/qxtpop3reply.h"
#include "protocols/serveridset.h"

#include <QString>

// The received message files in an account's data folder: each message as the POP3 retrieval
// wrote it ("in_" and the MD5 of its server id and the account id), and its decrypted copy (the
// same name followed by "_dec"). The files of another mailbox (an import) carry a tag of that
// mailbox in front of the digest, so that each fetch knows its own files from the others'.
class ReceivedFiles
{
public:
    // The file of server id `uid` of the mailbox that `qualifier` names (empty: the account's own
    // server).
    static QString name(int profileId, const QString& uid, const QString& qualifier = QString());
    // The file of the message whose stored server id (table uuid) is `storedId`.
    static QString nameOfStored(int profileId, const QString& storedId);
    // The received file that `fileName` is, or is the decrypted copy of; empty for any other name.
    static QString messageFile(const QString& fileName);

    // Removes from the account's folder the files of the mailbox `qualifier` names whose server id
    // is neither among `listed` (what the server holds: a fetch may resume it) nor among `known`
    // (what the account stored: a file kept for a later decryption). Returns how many went.
    static int removeUnused(
        int profileId, const QString& qualifier, const QxtPop3Reply::UidlListing& listed, const ServerIdSet& known);

private:
    // What every file name of the mailbox starts with.
    static QString prefix(const QString& qualifier);
};
