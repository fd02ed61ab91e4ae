/*
 * Packs a queue of files into a zip archive on the calling thread, handling pending events after
 * each block so the application can react meanwhile. Callers queue files, then start the run;
 * packNextFile opens one entry, and onReadyRead copies it and calls packNextFile again until the
 * queue is empty. Success and failure both end in ready, which can be emitted before packFiles
 * returns, while a run that stops on a cancel emits nothing.
 */
#include "asyncziptool.h"

#include "share/tools/log/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

#include <quazipnewinfo.h>

static Log::Logger l("AsyncZipTool");

namespace {
const qint64 kStepSize = 4096;
const char kEntryNameCodec[] = "IBM866";
} // namespace

AsyncZipTool::AsyncZipTool(QObject* parent)
    : QObject(parent)
    , m_entry(&m_zip)
{
    m_zip.setFileNameCodec(QTextCodec::codecForName(kEntryNameCodec));
}

void AsyncZipTool::addFile(const QString& entryName, const QString& filePath)
{
    m_queue.append(qMakePair(entryName, filePath));
}

QString AsyncZipTool::zipFileName() const
{
    return m_zip.getZipName();
}

void AsyncZipTool::cancel()
{
    // Read by packNextFile alone, so a file being copied is finished first, and the next packFiles
    // closes the archive left open.
    m_cancelled = true;
}

void AsyncZipTool::packFiles()
{
    const QString tempPath = QDir::tempPath();
    l.debug(this) << tempPath;
    m_cancelled = false;
    if (m_zip.isOpen()) {
        m_zip.close();
    }
    QString path;
    // Takes the first free name: with archive1.zip and archive2.zip present, the loop stops at
    // archive3.zip.
    for (int counter = 1;; ++counter) {
        path = QStringLiteral("%1/archive%2.zip").arg(tempPath).arg(counter);
        if (!QFileInfo::exists(path)) {
            break;
        }
    }
    l.debug(this) << path;
    m_zip.setZipName(path);
    if (!m_zip.open(QuaZip::mdCreate)) {
        fail("Cannot create archive");
        return;
    }
    packNextFile();
}

void AsyncZipTool::packNextFile()
{
    if (m_cancelled) {
        return;
    }
    if (m_queue.isEmpty()) {
        // Closing writes the zip directory, so the error is read after it and listeners get a
        // finished archive.
        m_zip.close();
        const bool error = m_zip.getZipError() != 0;
        if (error) {
            l.error(this) << "AsyncZipTool::packNextFile()"
                          << "Cannot finish archive" << m_zip.getZipError();
        }
        emit ready(error);
        return;
    }
    const QPair<QString, QString> next = m_queue.takeFirst();
    l.debug(this) << "Packing " << next.second;
    m_file.setFileName(next.second);
    m_bytes = 0;
    if (!m_file.open(QIODevice::ReadOnly)) {
        // A file that vanished or cannot be read ends the report instead of
        // waiting forever for data that never comes.
        fail("Cannot read file");
        return;
    }
    // Only what the file holds now is packed: the current log keeps growing while it is read.
    m_size = m_file.size();
    const QuaZipNewInfo info(next.first, next.second);
    if (!m_entry.open(QIODevice::WriteOnly, info)) {
        m_file.close();
        fail("Cannot create archive");
        return;
    }
    onReadyRead();
}

void AsyncZipTool::onReadyRead()
{
    l.debug(this) << "onReadyRead()";
    char buffer[kStepSize];
    while (m_bytes < m_size) {
        // A file of 10000 bytes is copied in reads of 4096, 4096 and 1808.
        const qint64 read = m_file.read(buffer, qMin(kStepSize, m_size - m_bytes));
        if (read <= 0) {
            break; // the file shrank: keep what was read
        }
        m_bytes += read;
        if (m_entry.write(buffer, read) != read) {
            m_file.close();
            m_entry.close();
            fail("Cannot write archive");
            return;
        }
        QCoreApplication::processEvents();
    }
    if (!finishEntry()) {
        fail("Cannot write archive");
        return;
    }
    packNextFile();
}

bool AsyncZipTool::finishEntry()
{
    m_file.close();
    // Closing the entry flushes the last compressed data, so a write error may show only after it.
    m_entry.close();
    return m_entry.getZipError() == 0;
}

void AsyncZipTool::fail(const char* message)
{
    l.error(this) << message << m_file.fileName();
    if (m_zip.isOpen()) {
        m_zip.close();
    }
    // Files left over from this run would otherwise go into the next archive.
    m_queue.clear();
    emit ready(true);
}
