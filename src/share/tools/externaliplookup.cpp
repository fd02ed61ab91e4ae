/*
 * Fetches the external address over HTTP and reports it by signal. start() sends the request and
 * arms a single-shot timer; whichever ends first, reply or timer, leads to finish(), which tears
 * both down and then emits. A failed or late reply hands on an empty body.
 */
#include "share/tools/externaliplookup.h"

#include "share/tools/log/logger.h"
#include "share/tools/networktool.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

static Log::Logger l("ExternalIpLookup");

ExternalIpLookup::ExternalIpLookup(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        l.warn(this) << "External address lookup timed out after" << m_timer.interval() << "ms";
        finish(QByteArray());
    });
}

ExternalIpLookup::~ExternalIpLookup()
{
    abort();
}

void ExternalIpLookup::start()
{
    abort();
    const QUrl url(NetworkTool::externalIpLookupUrl(), QUrl::TolerantMode);
    l.trace(this) << "Looking up the external address at" << url.toString();
    m_reply = m_manager->get(QNetworkRequest(url));
    connect(m_reply, &QNetworkReply::finished, this, &ExternalIpLookup::onReplyFinished);
    m_timer.start(NetworkTool::externalIpLookupTimeout());
}

void ExternalIpLookup::abort()
{
    m_timer.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        // QNetworkReply::abort() emits finished() itself, so the connection is cut first and a
        // dropped lookup stays silent.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ExternalIpLookup::onReplyFinished()
{
    if (sender() != m_reply) {
        return;
    }
    QByteArray body;
    if (m_reply->error() == QNetworkReply::NoError) {
        body = m_reply->readAll();
    } else {
        l.error(this) << "Network Reply Error Code:" << static_cast<int>(m_reply->error());
    }
    finish(body);
}

void ExternalIpLookup::finish(const QByteArray& body)
{
    // Cleared before the signal, so that a slot calling start() again does not have its new lookup
    // aborted here.
    abort();
    emit finished(NetworkTool::takeExternalIpAnswer(body));
}
