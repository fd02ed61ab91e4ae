#pragma once

#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <quazip.h>
#include <quazipfile.h>

namespace ZipFilesAttibutes {
const char kLogFileExtension[] = "*.log";
const char kZipFileLogEntry[] = "logs/";
} // namespace ZipFilesAttibutes

// Packs queued files into a new zip archive in the temporary folder, a few
// kilobytes at a time so the windows stay responsive.
class AsyncZipTool : public QObject
{
    Q_OBJECT

public:
    explicit AsyncZipTool(QObject* parent = nullptr);

    void addFile(const QString& entryName, const QString& filePath);
    void packFiles();
    QString zipFileName() const;

signals:
    void ready(bool error);

public slots:
    void cancel();
    void onReadyRead();

private:
    void packNextFile();
    bool finishEntry();
    void fail(const char* message);

    QuaZip m_zip;
    QuaZipFile m_entry;
    QList<QPair<QString, QString>> m_queue;
    QFile m_file;
    qint64 m_bytes = 0;
    qint64 m_size = 0;
    bool m_cancelled = false;
};
