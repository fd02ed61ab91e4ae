/*
 * Decides for each request a page makes whether Qt handles it, a NetworkReply reads a stored file
 * for it, or it gets a reply that fails. createRequest() checks the block state first, then
 * whether the URL is a local file, then whether the resolved path lies in a served folder. The
 * block flag is the one piece of state, so changing it affects later requests and leaves replies
 * already created alone.
 */
#include "secure/networkaccessmanager.h"

#include "secure/networkreply.h"
#include "share/tools/log/logger.h"
#include "share/tools/tempfolders.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>

static Log::Logger l("NetworkAccessManager");

namespace {
bool isLocalScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0;
}

// Symbolic links and ".." are resolved before the path is compared.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a path that does not exist, hence the cleaned absolute path
    // as fallback.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString& path, const QString& folder)
{
    const QString root = resolvedPath(folder);
    // The added slash keeps siblings out: with the root /data/files, /data/files2/a does not
    // match. The path must already be resolved by the caller.
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}
} // namespace

NetworkAccessManager::NetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{ }

void NetworkAccessManager::setBlockState(bool block)
{
    m_blockState = block;
}

bool NetworkAccessManager::isServedLocalFile(const QString& path)
{
    const QString target = resolvedPath(path);
    return isInside(target, filesDirPath()) || isInside(target, tempFilesDirPath())
        || isInside(target, TempFolders::basePath());
}

QNetworkReply* NetworkAccessManager::createRequest(
    Operation operation, const QNetworkRequest& request, QIODevice* outgoingData)
{
    const QUrl url = request.url();
    if (m_blockState && !isLocalScheme(url.scheme())) {
        l.debug(this) << "skipping " << url;
        emit contentBlocked();
        return refusedReply();
    }
    // Addresses such as qrc and, while nothing is blocked, remote ones leave here for Qt's own
    // handling.
    if (!url.isLocalFile()) {
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
    const QString path = url.toLocalFile();
    if (!isServedLocalFile(path)) {
        l.warn(this) << "Refused local file outside the stored files:" << path;
        return refusedReply();
    }
    if (!QFileInfo::exists(path)) {
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
    auto reply = new NetworkReply(this);
    reply->setRequestInfo(operation, request);
    return reply;
}

QNetworkReply* NetworkAccessManager::refusedReply()
{
    // A request for no address fails at once, without any traffic.
    return QNetworkAccessManager::createRequest(GetOperation, QNetworkRequest(QUrl()), nullptr);
}
