/*
 * Runs one report at a time through three states: idle, zipping and uploading. Files queued by
 * zipFiles are packed when send is called, the zip tool's ready signal then builds and posts the
 * form, and the form's success or fail signal leads to end. A packing failure goes to end too,
 * which deletes the archive and emits finished.
 */
#include "sendreport.h"

#include "share/tools/log/logger.h"

#include <QDir>
#include <QFile>

static Log::Logger l("SendReport");

namespace {
const char kDeviceInfoTemplate[] = "%1;%2;%3;%4";
const char kDeviceInfoParamName[] = "deviceInfo";
const char kGarbageInfoParamName[] = "garbageInfo";
const char kArchiveParamName[] = "archive";
const char kArchiveContentType[] = "application/octet-stream";
const char kSendReportUrl[] = "https://feedback.brevant.example:9002/collectFeedback";
const char kArchiveFailed[] = "Cannot create archive";
} // namespace

SendReport::SendReport(QObject* parent)
    : QObject(parent)
    , m_zipTool(this)
    , m_form(this)
    , m_reportUrl(QString::fromLatin1(kSendReportUrl))
{
    connect(&m_zipTool, &AsyncZipTool::ready, this, &SendReport::onZipToolReady);
    connect(&m_form, &MultipartForm::success, this, &SendReport::onMultipartFormSuccess);
    connect(&m_form, &MultipartForm::fail, this, &SendReport::onMultipartFormFail);
}

void SendReport::zipFiles(const QString& dirPath, const QString& nameFilter, const QString& entryPrefix)
{
    l.debug(this) << "Zipping files from: " << dirPath << "File extension: " << nameFilter
                  << "Zipfile Entry: " << entryPrefix;
    const QDir dir(dirPath);
    // The filter is a wildcard such as *.log; with the prefix logs/ a file a.log becomes the entry
    // logs/a.log.
    const QStringList names = dir.entryList(QStringList { nameFilter });
    for (const QString& name : names) {
        m_zipTool.addFile(entryPrefix + name, dir.absoluteFilePath(name));
    }
}

void SendReport::send(const QString& text)
{
    l.trace(this) << "send(garbage=" << text;
    if (m_state != ReportIdle) {
        l.error(this) << "Already in progress exiting";
        return;
    }
    m_text = text;
    // Set before packFiles, which can emit ready before it returns; onZipToolReady ignores the
    // signal in any other state.
    m_state = ReportZipping;
    m_zipTool.packFiles();
}

void SendReport::cancel()
{
    if (m_state == ReportZipping) {
        m_zipTool.cancel();
    } else if (m_state == ReportUploading) {
        m_form.cancel();
    }
    m_state = ReportIdle;
}

void SendReport::onZipToolReady(bool error)
{
    l.trace(this) << "SendReport::onZipToolReady(bool)" << error;
    // After a cancel the state is idle, and a ready that still comes from packing must not start
    // an upload.
    if (m_state != ReportZipping) {
        return;
    }
    if (error) {
        // Ends like a failed upload, so the sender is free for the next report.
        m_errorString = QString::fromLatin1(kArchiveFailed);
        end(true);
        return;
    }
    if (!m_form.isEmpty()) {
        // Fields left from an earlier report would be sent again with this one.
        m_form.clear();
    }
    // One arg call fills all four places in a single pass, so a mark such as %3 inside a user name
    // stays as typed.
    m_form.addAttribute(QString::fromLatin1(kDeviceInfoParamName),
        QString::fromLatin1(kDeviceInfoTemplate).arg(m_os, m_appName, m_userName, m_appVersion));
    m_form.addAttribute(QString::fromLatin1(kGarbageInfoParamName), m_text);
    m_form.addFile(QString::fromLatin1(kArchiveParamName), m_zipTool.zipFileName(),
        QString::fromLatin1(kArchiveContentType), false);
    m_state = ReportUploading;
    m_form.send(m_reportUrl, MultipartForm::Post, QString(), QString());
}

void SendReport::onMultipartFormSuccess()
{
    l.trace(this) << "SendReport::onMultipartFormSuccess()";
    end(false);
}

void SendReport::onMultipartFormFail()
{
    l.trace(this) << "SendReport::onMultipartFormFail()";
    m_errorString = m_form.errorString();
    end(true);
}

void SendReport::end(bool error)
{
    // The state and the archive are settled before the signal, so a slot on finished may call send
    // at once.
    m_state = ReportIdle;
    const QString archive = m_zipTool.zipFileName();
    if (!archive.isEmpty()) {
        QFile::remove(archive);
    }
    emit finished(error);
}
