/*
 * Declares an upload form that is filled first and sent afterwards: named text values and files
 * are collected in two lists, then send() takes the target, the HTTP method and the credentials.
 * The private slots take Qt's reply and authentication signals, so the result comes later through
 * the event loop. Since success() and fail() carry no arguments, a receiver reads the outcome from
 * the getters.
 */
#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

class QAuthenticator;
class QNetworkAccessManager;

// Uploads text fields and files as one multipart/form-data request.
class MultipartForm : public QObject
{
    Q_OBJECT

public:
    enum Method { Post = 0, Put = 1 };

    // The values are spelled out and skip 4, so an enumerator added in between does not shift the
    // numbers of the others.
    enum ErrorCode {
        FormNoError = 0,
        FormFileNotFound = 1,
        FormNetworkError = 2,
        FormHttpStatusError = 3,
        FormAuthRequired = 5,
    };

    struct File
    {
        QString name;
        QString path;
        QString contentType;
        bool removeAfterSend;
    };

    explicit MultipartForm(QObject* parent = nullptr);
    ~MultipartForm() override;

    void addAttribute(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& path, const QString& contentType, bool removeAfterSend);
    void setNetworkAccessManager(QNetworkAccessManager* manager);

    // Certificate errors are ignored unless a caller that sends secrets asks
    // for verification against its own trust configuration.
    void setPeerVerification(const QSslConfiguration& configuration);

    void send(const QString& url, MultipartForm::Method method, const QString& userName, const QString& password);
    void cancel();
    void clear();
    bool isEmpty() const;

    QString errorString() const { return m_errorString; }
    MultipartForm::ErrorCode errorCode() const { return m_errorCode; }
    // Qt's own finer error code, kept beside errorCode(), which has a single value for network
    // errors; both start as "no error".
    QNetworkReply::NetworkError networkErrorCode() const { return m_networkErrorCode; }
    QString url() const { return m_url; }
    QString response() const { return m_response; }

signals:
    void success();
    void fail();

private slots:
    void onNetworkReplyFinished();
    void onNetworkReplyError(QNetworkReply::NetworkError errorCode);
    void onNetworkReplySslErrors(const QList<QSslError>& errors);
    void onNetworkReplyUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void onNetworkReplyReadyRead();
    void onNetworkAccessManagerAuthenticationRequired(QNetworkReply* reply, QAuthenticator* auth);

private:
    QList<QPair<QString, QString>> m_attributes;
    QList<File> m_files;
    QString m_errorString;
    bool m_inProgress = false;
    bool m_cancelled = false;
    // A plain pointer: destroying the form does not by itself free the reply, so its release must
    // be explicit or come from a Qt parent.
    QNetworkReply* m_reply = nullptr;
    QNetworkAccessManager* m_networkAccessManager = nullptr;
    ErrorCode m_errorCode = FormNoError;
    QNetworkReply::NetworkError m_networkErrorCode = QNetworkReply::NoError;
    QString m_url;
    Method m_method = Post;
    QString m_response;
    bool m_verifyPeer = false;
    QSslConfiguration m_sslConfiguration;
};
