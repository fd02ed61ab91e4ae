/*
 * Asks a server whether an update is offered and, if the user agrees, starts a separate updater
 * program and quits. The first instance() call creates the object and sends a request at once;
 * onReplyFinished() then checks the answer, asks the user and hands the address over. A new
 * address from setCheckUpdateUrl() counts only for requests sent later, so it must be set before
 * the first instance() call to reach the first check.
 */
#include "updatemanager.h"

#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

static Log::Logger l("UpdateManager");

namespace {
const char kDefaultCheckUpdateUrl[] = "https://update.brevant.example/checkupdate.php";
const char kUpdaterFileName[] = "autoupdater";
const char kWindowIcon[] = ":/res/images/mainwindow.png";

// Returned by reference, so setCheckUpdateUrl() changes the very string that checkUpdate() reads.
QString& checkUpdateUrl()
{
    static QString url = QString::fromLatin1(kDefaultCheckUpdateUrl);
    return url;
}

// Only an https address may reach the updater: it downloads and runs code.
QString offeredUpdateUrl(const QString& body)
{
    // Tested before trimming, so an answer that begins with a blank is refused. An http address
    // passes here but fails the scheme test below, while a line break after an https address is
    // trimmed off.
    if (!body.startsWith(QLatin1String("http"))) {
        return QString();
    }
    const QString candidate = body.trimmed();
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return QString();
    }
    return candidate;
}
} // namespace

UpdateManager* UpdateManager::m_instance = nullptr;

UpdateManager* UpdateManager::instance()
{
    if (m_instance) {
        return m_instance;
    }
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    if (!m_instance) {
        m_instance = new UpdateManager();
        m_instance->checkUpdate();
    }
    return m_instance;
}

void UpdateManager::setCheckUpdateUrl(const QString& url)
{
    checkUpdateUrl() = url;
}

UpdateManager::UpdateManager()
    : QObject(nullptr)
{ }

void UpdateManager::onTimeout()
{
    checkUpdate();
}

void UpdateManager::checkUpdate()
{
    // Each check gets its own access manager, which onReplyFinished() deletes together with the
    // reply.
    auto* manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &UpdateManager::onReplyFinished);
    const QString version = QCoreApplication::applicationVersion();
    QUrl url(checkUpdateUrl(), QUrl::TolerantMode);
    url.setQuery(QStringLiteral("app=qvx&platform=%1&ver=%2")
                     .arg(detectPlatform(), version.left(version.lastIndexOf(QLatin1Char('.')))));
    manager->get(QNetworkRequest(url));
}

void UpdateManager::onReplyFinished(QNetworkReply* reply)
{
    // A failed request (TLS refusal included) offers nothing; its body is empty.
    const QString body = reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll()) : QString();
    const QString updateUrl = offeredUpdateUrl(body);
    if (!updateUrl.isEmpty()) {
        const QMessageBox::StandardButton answer = DialogSeam::messageBox(nullptr, QMessageBox::Question,
            QCoreApplication::applicationName(), tr("New version is available. Would you like to update?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QIcon(QString::fromLatin1(kWindowIcon)));
        if (answer == QMessageBox::Yes) {
            const QString path
                = QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(), QLatin1String(kUpdaterFileName));
            if (!QProcess::startDetached(path, { QStringLiteral("update"), updateUrl })) {
                l.error(this) << "Unable to start updater from path: " << path;
            } else {
                const QList<QWidget*> windows = QApplication::topLevelWidgets();
                for (QWidget* widget : windows) {
                    if (widget->isWindow() && widget->isModal()) {
                        widget->close();
                    }
                }
                // Queued for the next pass of the event loop, so this handler still reaches the
                // clean-up below.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
    }
    // Reached after a failed request or a No as well. Both objects are still delivering this
    // signal, so they are deleted later and not here.
    reply->manager()->deleteLater();
    reply->deleteLater();
}
