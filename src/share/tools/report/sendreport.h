/*
 * Callers set the user and application details and queue files first, then call send and wait for
 * finished; errorString tells why a report failed.
 */
#pragma once

#include "share/tools/multipartform.h"
#include "share/tools/report/asyncziptool.h"

#include <QObject>
#include <QString>

// Zips log files and uploads them with a text to the feedback endpoint.
class SendReport : public QObject
{
    Q_OBJECT

public:
    // The only way out of ReportIdle is send; a cancel or the end of a report leads back to it.
    enum State { ReportIdle = 0, ReportZipping = 1, ReportUploading = 2 };

    explicit SendReport(QObject* parent = nullptr);

    void zipFiles(const QString& dirPath, const QString& nameFilter, const QString& entryPrefix);
    void setAppName(const QString& appName) { m_appName = appName; }
    void setOS(const QString& os) { m_os = os; }
    void setUserName(const QString& userName) { m_userName = userName; }
    void setAppVersion(const QString& appVersion) { m_appVersion = appVersion; }
    void send(const QString& text);
    QString errorString() const { return m_errorString; }
    int state() const { return m_state; }

    // The feedback endpoint; tests point it at a fake.
    void setReportUrl(const QString& url) { m_reportUrl = url; }

signals:
    // Emitted after the state is idle again and the archive's removal was tried; a cancel during
    // packing can end without it.
    void finished(bool error);

public slots:
    void cancel();
    void onZipToolReady(bool error);
    void onMultipartFormSuccess();
    void onMultipartFormFail();

private:
    void end(bool error);

    QString m_text;
    AsyncZipTool m_zipTool;
    MultipartForm m_form;
    int m_state = ReportIdle;
    QString m_appName;
    QString m_os;
    QString m_userName;
    // Holds the last failure; a later success does not clear it.
    QString m_errorString;
    QString m_appVersion;
    QString m_reportUrl;
};
