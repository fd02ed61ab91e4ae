/*
 * Checks a list of invitation addresses, cuts it into batches and follows each batch's reply until
 * it succeeds, is retried or is cancelled. m_replies is the shared state: send and retry fill it
 * through sendRequest, and the two reply slots ignore a reply that is not in it. A failed reply
 * stays in the list, so retry can find it and allSent cannot fire while it is unresolved. Progress
 * is worked out from m_total and the length of that list.
 */
#include "contactsimport/invitessender.h"

#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreply.h"
#include "share/registry/registryrequest.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QRegExp>
#include <QTextCodec>
#include <QVariantMap>

using namespace BrevantMail;

namespace {
Log::Logger l("InvitesSender");

bool isWholeAddress(const QString& address)
{
    // exactMatch must cover the whole text, so an address with anything before or after it fails.
    QRegExp pattern { QLatin1String(regexEmail) };
    return pattern.exactMatch(address);
}
} // namespace

InvitesSender::InvitesSender(QObject* parent)
    : QObject(parent)
{ }

InvitesSender::~InvitesSender()
{
    cancel();
}

QString InvitesSender::registryName(const QString& name)
{
    QString clean;
    for (const QChar c : name) {
        if (c.category() != QChar::Other_Control && c != QLatin1Char(',')) {
            clean += c;
        }
    }
    const QByteArray bytes = clean.toUtf8();
    // Without a byte order mark in front the codec chosen is Latin-1, so "é" (bytes C3 A9) becomes
    // two characters.
    return QTextCodec::codecForUtfText(bytes)->toUnicode(bytes);
}

int InvitesSender::batchCount(int addresses)
{
    // Rounds up: 41 addresses give 60 / 20 = 3 batches, 40 give 59 / 20 = 2, none give 0.
    return (addresses + kBatchSize - 1) / kBatchSize;
}

bool InvitesSender::send(const QString& fromName, const QStringList& emails)
{
    const QString from = registryName(fromName);
    if (from.isEmpty() || emails.isEmpty()) {
        l.warn(this) << "Nothing to invite or no inviter name";
        return false;
    }
    // The whole list is checked before cancel(), so a refused call leaves a sending under way
    // untouched.
    for (const QString& email : emails) {
        if (!isWholeAddress(email)) {
            l.warn(this) << "Invitation refused: not one address:" << email.simplified();
            return false;
        }
    }
    cancel();
    m_total = batchCount(emails.size());
    for (int start = 0; start < emails.size(); start += kBatchSize) {
        QVariantMap data;
        data.insert(QLatin1String(RegistryConstants::kFrom), from);
        // mid stops at the end of the list: 45 addresses go out as 20, 20 and 5.
        data.insert(QLatin1String(RegistryConstants::kTo), QStringList(emails.mid(start, kBatchSize)));
        sendRequest(RegistryRequest(RequestSendBulkInvite, data));
    }
    return true;
}

void InvitesSender::retry(RegistryReply* failed)
{
    // Only a reply still in the list can be retried, so a second call for the same one does
    // nothing. m_total stays as it is because the new reply takes the old one's place.
    if (!m_replies.removeOne(failed)) {
        return;
    }
    sendRequest(failed->request());
    failed->deleteLater();
}

void InvitesSender::cancel()
{
    for (RegistryReply* reply : qAsConst(m_replies)) {
        reply->abort();
        reply->deleteLater();
    }
    // Once the list is empty, signals that still arrive from these replies fail the contains()
    // check in the slots.
    m_replies.clear();
}

void InvitesSender::sendRequest(const RegistryRequest& request)
{
    RegistryAccessManager registry;
    RegistryReply* reply = registry.sendRequest(request, Asynchronous);
    connect(reply, &RegistryReply::finished, this, &InvitesSender::onReplyFinished);
    connect(reply, &RegistryReply::error, this, &InvitesSender::onReplyError);
    m_replies.append(reply);
}

void InvitesSender::onReplyFinished()
{
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply || !m_replies.contains(reply)) {
        return;
    }
    // The reply is neither removed nor deleted here: it still counts as outstanding and carries
    // the request that retry sends again.
    if (reply->replyCode() != ReplyOk) {
        emit batchFailed(reply, reply->getReply().trimmed());
        return;
    }
    m_replies.removeOne(reply);
    reply->deleteLater();
    // With 3 batches and 2 replies left in the list, 1 is reported as done.
    emit progressChanged(m_total - m_replies.size(), m_total);
    if (m_replies.isEmpty()) {
        emit allSent();
    }
}

void InvitesSender::onReplyError()
{
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply || !m_replies.contains(reply)) {
        return;
    }
    emit batchFailed(reply, RegistryReply::replyCodeToString(reply->replyCode()));
}
