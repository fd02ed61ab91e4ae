#pragma once

#include "accounttypeutils.h"
#include "share/registry/registryaccessmanager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

// The public keys of a send's recipients who are members of the service, asked of the registry
// all at once, each over its own exchange: a mobile member's key is that of its home bridge's
// certificate, any other member's the key the registry keeps for the address. Ends with
// finished() once every answer is in, or with failed() at the first lookup that fails, after
// the others were aborted.
class PublicKeyLookup : public QObject
{
    Q_OBJECT

public:
    explicit PublicKeyLookup(QObject* parent = nullptr);
    ~PublicKeyLookup() override;

    // Starts a lookup per member among the bare addresses, as `kinds` (memberKinds()) tells
    // them apart; with none finished() comes at once.
    void requestReceiversPublicKeys(const QStringList& receivers, const QHash<QString, MemberKind>& kinds);
    // Bare address to PEM public key (RSA), the accepted answers so far.
    QHash<QString, QByteArray> publicKeys() const { return m_publicKeys; }
    void clearPublicKeys() { m_publicKeys.clear(); }
    bool isRunning() const { return !m_registryReplies.isEmpty(); }
    // Aborts every outstanding lookup; no signal follows.
    void abort();

    // The key of an OK answer to a key request (type 8) or a home-bridge request (type 6);
    // empty unless it is an RSA public key in PEM form.
    static QByteArray keyFromReply(unsigned int requestType, const QString& replyText);

signals:
    void finished();
    void failed();

private slots:
    void handleRegistryReply();

private:
    QScopedPointer<BrevantMail::RegistryAccessManager> m_registryAccessManager;
    QList<BrevantMail::RegistryReply*> m_registryReplies;
    QHash<QString, QByteArray> m_publicKeys;
};
