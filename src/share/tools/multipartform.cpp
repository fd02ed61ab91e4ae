/*
 * Builds a multipart HTTP body from stored attributes and files, posts or puts it through Qt's
 * network classes, and reports the outcome by signal. Fields are queued first, then send() turns
 * them into a body and returns while the transfer runs on the event loop. The error and
 * authentication slots only record what went wrong; onNetworkReplyFinished() later weighs that
 * record against the HTTP status and emits success or fail. The error codes, the progress flag and
 * the cancel flag are shared by send() and the slots.
 */
#include "multipartform.h"

#include "share/tools/log/logger.h"

#include <QAuthenticator>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

static Log::Logger l("MultipartForm");

namespace {
const char kCDTemplate[] = "form-data; name=\"%1\"";
const char kFileCDTemplate[] = "form-data; name=\"%1\"; filename=\"%2\"";
const char kFileNotFound[] = "The file %1 not found!";
const char kHttpStatusError[] = "HTTP Status code: ";
const char kAuthFailed[] = "Authentification failed";
} // namespace

MultipartForm::MultipartForm(QObject* parent)
    : QObject(parent)
{ }

MultipartForm::~MultipartForm()
{
    delete m_networkAccessManager;
}

void MultipartForm::addAttribute(const QString& name, const QString& value)
{
    m_attributes.append(qMakePair(name, value));
}

// The path is just stored here. Whether the file exists is checked in send(), so a file may still
// be created after this call.
void MultipartForm::addFile(const QString& name, const QString& path, const QString& contentType, bool removeAfterSend)
{
    m_files.append(File { name, path, contentType, removeAfterSend });
}

// The form owns the manager from here on, whatever its parent: a later replacement or the
// destructor deletes it.
void MultipartForm::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    // Passing the current manager again must stop here, or the delete below would destroy the
    // object about to be used.
    if (!manager || manager == m_networkAccessManager) {
        return;
    }
    delete m_networkAccessManager;
    m_networkAccessManager = manager;
    connect(m_networkAccessManager, &QNetworkAccessManager::authenticationRequired, this,
        &MultipartForm::onNetworkAccessManagerAuthenticationRequired);
}

// The configuration goes into requests built later, while a running one keeps its own; the flag is
// read at once by onNetworkReplySslErrors().
void MultipartForm::setPeerVerification(const QSslConfiguration& configuration)
{
    m_verifyPeer = true;
    m_sslConfiguration = configuration;
}

void MultipartForm::send(
    const QString& url, MultipartForm::Method method, const QString& userName, const QString& password)
{
    l.trace(this) << "MultipartForm::send(const QString&, Method, const QString&, const QString&)";
    l.debug(this) << "url=" << url << "userName=" << userName;
    m_url = url;
    m_method = method;
    // One request at a time: a refused call is logged and emits no signal.
    if (m_inProgress) {
        l.error(this) << "send called when another request is in progress";
        l.debug(this) << "m_url=" << m_url;
        return;
    }
    m_inProgress = true;
    m_cancelled = false;
    // Results of the previous request are reset, as onNetworkReplyFinished() would otherwise judge
    // the new reply by an old error.
    m_errorCode = FormNoError;
    m_networkErrorCode = QNetworkReply::NoError;
    if (!m_networkAccessManager) {
        setNetworkAccessManager(new QNetworkAccessManager(this));
    }

    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType, this);
    for (const auto& attribute : qAsConst(m_attributes)) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QString::fromLatin1(kCDTemplate).arg(attribute.first).toUtf8());
        part.setBody(attribute.second.toUtf8());
        body->append(part);
    }
    for (const File& file : qAsConst(m_files)) {
        if (!QFile::exists(file.path)) {
            l.error(this) << "The file " << file.path << " not found!";
            m_errorString = QString::fromLatin1(kFileNotFound).arg(file.path);
            m_errorCode = FormFileNotFound;
            // Also frees the files already opened for earlier parts, since they are children of
            // the body.
            delete body;
            // Cleared before the signal, so that a slot connected to fail() can call send() again
            // directly.
            m_inProgress = false;
            emit fail();
            return;
        }
        // A part does not own its device, so the body is made the parent and keeps the file alive
        // during the upload.
        auto* device = new QFile(file.path, body);
        device->open(QIODevice::ReadOnly);
        QHttpPart part;
        part.setRawHeader("Content-Type", file.contentType.toUtf8());
        // Both values are filled in by one arg() call, so a "%2" inside the field name stays text.
        // Name "photo" with path "/tmp/a.png" gives name="photo"; filename="a.png".
        part.setRawHeader("Content-Disposition",
            QString::fromLatin1(kFileCDTemplate).arg(file.name, QFileInfo(file.path).fileName()).toUtf8());
        part.setBodyDevice(device);
        body->append(part);
    }

    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Credentials go out with the first request instead of waiting for a challenge. With an empty
    // user name no header is sent, even if a password is given.
    if (!userName.isEmpty()) {
        const QByteArray credentials = (userName + QLatin1Char(':') + password).toLatin1();
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }
    if (m_verifyPeer) {
        request.setSslConfiguration(m_sslConfiguration);
    }
    m_reply = method == Put ? m_networkAccessManager->put(request, body) : m_networkAccessManager->post(request, body);
    // The body must outlive the transfer, so it now belongs to the reply and is freed with it.
    body->setParent(m_reply);
    connect(m_reply, &QNetworkReply::finished, this, &MultipartForm::onNetworkReplyFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &MultipartForm::onNetworkReplyError);
    connect(m_reply, &QNetworkReply::sslErrors, this, &MultipartForm::onNetworkReplySslErrors);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &MultipartForm::onNetworkReplyUploadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &MultipartForm::onNetworkReplyReadyRead);
}

void MultipartForm::cancel()
{
    m_cancelled = true;
    if (m_inProgress && m_reply) {
        // Aborting makes the reply finish; onNetworkReplyFinished() then cleans up and, seeing
        // m_cancelled, emits neither success nor fail.
        m_reply->abort();
    }
}

// send() leaves the fields and the response in place, so without this call the next request
// repeats the fields and its response text is appended to the old one.
void MultipartForm::clear()
{
    m_attributes.clear();
    m_files.clear();
    m_response.clear();
}

bool MultipartForm::isEmpty() const
{
    return m_attributes.isEmpty() && m_files.isEmpty();
}

void MultipartForm::onNetworkReplyFinished()
{
    l.trace(this) << "MultipartForm::onNetworkReplyFinished()";
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    if (reply->isOpen()) {
        reply->readAll();
    }
    // Runs before the outcome is looked at, so these files are removed after a failed or cancelled
    // request too.
    for (const File& file : qAsConst(m_files)) {
        if (file.removeAfterSend) {
            QFile::remove(file.path);
        }
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    l.debug(this) << "Result status:" << status;
    // The reply is still emitting the signal that led here, so it can't be deleted directly.
    reply->deleteLater();
    m_inProgress = false;
    m_reply = nullptr;
    if (m_cancelled) {
        return;
    }
    // A specific network error keeps its own text. With no error, or just an unknown one, the
    // status decides: 204 is a success, 304 fails with "HTTP Status code: 304", and a missing
    // status reads as 0 and fails.
    const bool judgeByStatus = m_errorCode == FormNoError
        || (m_errorCode == FormNetworkError && m_networkErrorCode == QNetworkReply::UnknownNetworkError);
    if (judgeByStatus) {
        if (status >= 200 && status <= 299) {
            emit success();
            return;
        }
        m_errorCode = FormHttpStatusError;
        m_errorString = QString::fromLatin1(kHttpStatusError) + QString::number(status);
    }
    emit fail();
}

void MultipartForm::onNetworkReplyError(QNetworkReply::NetworkError errorCode)
{
    l.trace(this) << "MultipartForm::onNetworkReplyError(QNetworkReply::NetworkError)";
    m_inProgress = false;
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // The abort in the authentication slot reports an error of its own, which must not replace the
    // recorded authentication failure.
    if (m_errorCode == FormAuthRequired) {
        return;
    }
    m_errorString = reply->errorString();
    l.error(this) << errorCode << ":" << m_errorString;
    m_errorCode = FormNetworkError;
    m_networkErrorCode = errorCode;
}

void MultipartForm::onNetworkReplySslErrors(const QList<QSslError>& errors)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // Returning without ignoring the errors lets Qt end the connection, and the failure then
    // arrives as a network error.
    if (m_verifyPeer) {
        l.error(this) << "ssl errors: " << errors;
        return;
    }
    l.warn(this) << "ssl errors: " << errors;
    if (reply) {
        reply->ignoreSslErrors();
    }
}

void MultipartForm::onNetworkReplyUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    l.trace(this) << "onNetworkReplyUploadProgress(bytesSent=" << bytesSent << ",bytesTotal=" << bytesTotal << ");";
}

void MultipartForm::onNetworkReplyReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || !reply->isOpen()) {
        return;
    }
    const QByteArray data = reply->readAll();
    // The body may echo what was uploaded: only its size goes to the log.
    l.trace(this) << "response bytes:" << data.size();
    // Latin-1 maps each byte to one character, so a chunk boundary can't split a character; UTF-8
    // text stays undecoded, with "é" held as two characters.
    m_response.append(QString::fromLatin1(data));
}

void MultipartForm::onNetworkAccessManagerAuthenticationRequired(QNetworkReply* reply, QAuthenticator* /*auth*/)
{
    l.trace(this) << "MultipartForm::onNetworkAccessManagerAuthenticationRequired(QNetworkReply*, QAuthenticator*)";
    m_errorString = QString::fromLatin1(kAuthFailed);
    // Set before abort(), because the slots that follow from it read this code.
    m_errorCode = FormAuthRequired;
    reply->abort();
}
