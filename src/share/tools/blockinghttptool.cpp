/*
 * Turns an asynchronous GET into a blocking call: get() sends the request, then runs a nested
 * event loop until done() or the timer quits it. processData and slotError both emit done().
 * m_data carries the body from the slot to get(), which empties it for the next call.
 */
#include "share/tools/blockinghttptool.h"

#include "share/tools/log/logger.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

static Log::Logger l("BlockingHTTPTool");

BlockingHTTPTool::BlockingHTTPTool(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &BlockingHTTPTool::processData);
}

QByteArray BlockingHTTPTool::get(const QString& url, int timeoutMs)
{
    QUrl target(url, QUrl::TolerantMode);
    target.setPath(QString::fromLatin1(QUrl::toPercentEncoding(target.path(), "!$&'()*+,;=:@/")));
    m_reply = m_manager->get(QNetworkRequest(target));
    connect(m_reply, &QNetworkReply::errorOccurred, this, &BlockingHTTPTool::slotError);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(this, &BlockingHTTPTool::done, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();

    if (m_reply) {
        // After a timeout the request may still be running. Its signals are cut first so that it
        // can no longer reach slotError, and deleteLater disposes of it from the event loop.
        m_reply->disconnect();
        m_reply->readAll();
        m_reply->close();
        m_reply->deleteLater();
    }
    const QByteArray result = m_data;
    m_data.clear();
    return result;
}

QByteArray BlockingHTTPTool::sget(const QString& url, int timeoutMs)
{
    // The tool and its network manager live for this one request.
    BlockingHTTPTool tool;
    return tool.get(url, timeoutMs);
}

void BlockingHTTPTool::processData(QNetworkReply* reply)
{
    // A failed request ends with an empty body, even when the server sent an error page.
    if (reply == m_reply && reply->error() == QNetworkReply::NoError) {
        m_data.append(reply->readAll());
    }
    emit done();
}

void BlockingHTTPTool::slotError(QNetworkReply::NetworkError code)
{
    l.error(this) << "[ BlockingHTTPTool ]"
                  << "Network Reply Error Code:" << static_cast<int>(code);
    emit done();
}
