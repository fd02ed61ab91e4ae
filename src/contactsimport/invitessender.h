#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace BrevantMail {
class RegistryReply;
class RegistryRequest;
} // namespace BrevantMail

// Asks the registry to send invitations: the addresses in batches of at most 20, each batch one
// SEND_BULK_INVITE request, all sent at once. A failed batch is reported and can be sent again.
class InvitesSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBatchSize = 20;

    explicit InvitesSender(QObject* parent = nullptr);
    ~InvitesSender() override;

    // The inviter's name as the request carries it: without control characters or commas (the
    // line's separators), as UTF-8 bytes read back one character per byte.
    static QString registryName(const QString& name);
    static int batchCount(int addresses);

    // Refuses (false, nothing sent) any address that is not one whole address, and an empty list
    // or name. Otherwise sends every batch; a sending still under way is given up first.
    bool send(const QString& fromName, const QStringList& emails);
    // Sends the failed batch's request again in place of the failed reply.
    void retry(BrevantMail::RegistryReply* failed);
    // Aborts every outstanding batch; no signal follows for them.
    void cancel();

    int outstanding() const { return m_replies.size(); }
    int total() const { return m_total; }

signals:
    // Batches answered with success so far, of total().
    void progressChanged(int done, int total);
    void batchFailed(BrevantMail::RegistryReply* reply, const QString& errorText);
    void allSent();

private slots:
    void onReplyFinished();
    void onReplyError();

private:
    void sendRequest(const BrevantMail::RegistryRequest& request);

    QList<BrevantMail::RegistryReply*> m_replies;
    int m_total = 0;
};
