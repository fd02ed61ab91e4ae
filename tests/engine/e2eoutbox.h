#pragma once

#include "database/dbmanager.h"
#include "database/storedfilepath.h"
#include "receivedmessages.h"
#include "utils.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

namespace EngineTest {

// A message as the compose window leaves it in the Outbox: its row, the To address, each
// attachment as a stored file (encrypted under the application password) and the recipients'
// public keys, which make it go out end-to-end encrypted. Its id, 0 on failure.
inline int addOutboxMessage(DbManager& db, int profileId, const QString& from, const QString& to,
    const QString& subject, const QString& text, const QList<QPair<QString, QByteArray>>& attachments,
    const QList<QByteArray>& publicKeys = {})
{
    Email email;
    email.setProfileId(profileId);
    email.setFromAddress(from);
    email.setSubject(subject);
    email.setEmailText(text);
    email.setType(Outbox);
    email.setNeedEncrypted(!publicKeys.isEmpty());
    email.setSendingDate(QDateTime::currentDateTimeUtc());
    if (!db.addEmail(&email)) {
        return 0;
    }
    Address recipient(email.id(), to, QString(), Address::To);
    if (!db.addAddress(&recipient)) {
        return 0;
    }
    for (const auto& attachment : attachments) {
        const QString relative = generateRelative(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString path = filesDirPath() + relative;
        Attachment row(email.id(), relative, attachment.first, Attachment::Regular, true);
        if (!QDir().mkpath(QFileInfo(path).path()) || !ReceivedMessages::writeStored(path, attachment.second)
            || !db.addAttachment(&row)) {
            return 0;
        }
    }
    for (const QByteArray& pem : publicKeys) {
        PublicKey key(email.id(), pem);
        if (!db.addPublicKey(&key)) {
            return 0;
        }
    }
    return email.id();
}

} // namespace EngineTest
