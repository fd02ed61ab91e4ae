#include "appender.h"

#include "share/tools/fileutils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log {

namespace {
const char kInitialLogsDir[] = "log";
const char kInitialPrefix[] = "logger";
const qint64 kInitialMaxLogSize = 10485760;
const qint64 kInitialThreshold = 1048576;
const unsigned short kInitialDaysLimit = 7;

// Links are never followed: trimming must not rewrite a file outside the folder.
const QDir::Filters kLogFileFilters = QDir::Files | QDir::NoSymLinks;
} // namespace

Appender Appender::m_instance;

void qt_log_write(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Appender::instance()->write(type, context, msg);
}

Appender* appender()
{
    return Appender::instance();
}

Appender* Appender::instance()
{
    return &m_instance;
}

Appender::Appender()
    : m_currentDate(QDate::currentDate().addDays(-1))
    , m_mutex(QMutex::Recursive)
    , m_logsDirPath(QString::fromLatin1(kInitialLogsDir))
    , m_logFileNamePrefix(QString::fromLatin1(kInitialPrefix))
    , m_currentLogSize(0)
    , m_maxLogSize(kInitialMaxLogSize)
    , m_logThreshold(kInitialThreshold)
    , m_daysLimit(kInitialDaysLimit)
{
    if (this == &m_instance) {
        installHandler();
    }
    m_currentLogSize = calculateLogSize();
    m_currentDate = QDate::currentDate().addDays(-1);
}

Appender::~Appender()
{
    // Statics destroyed after this one may still warn (a mutex destroyed while a thread holds
    // it): Qt's own handler takes those, not this object's freed members.
    if (this == &m_instance) {
        qInstallMessageHandler(nullptr);
    }
    closeFile();
}

void Appender::installHandler()
{
    qInstallMessageHandler(qt_log_write);
}

void Appender::write(QtMsgType type, const QMessageLogContext& /*context*/, const QString& msg)
{
    QMutexLocker locker(&m_mutex);
    checkFile();
    if (!openFile()) {
        return;
    }
    // The file gets the UTF-8 bytes as they are, so non-ASCII text stays readable.
    const QByteArray bytes = msg.toUtf8();
    switch (type) {
    case QtDebugMsg:
        writeToFile(bytes + '\n');
        std::fprintf(stdout, "%s\n", bytes.constData());
        std::fflush(stdout);
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
        writeToFile(bytes + '\n');
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
        break;
    case QtFatalMsg: {
        const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1();
        writeToFile(now + ": " + bytes + '\n');
        closeFile();
        std::fprintf(stderr, "%s: %s\n", now.constData(), bytes.constData());
        std::fflush(stderr);
        std::abort();
    }
    default:
        return;
    }
    m_currentLogSize += bytes.size() + 1;
    fixLogSize();
}

void Appender::checkFile()
{
    // The day and the file change only between seconds: looked at once a second, not per line.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second == m_checkedSecond) {
        return;
    }
    m_checkedSecond = second;
    const QDate today = QDate::currentDate();
    if (m_currentDate != today) {
        m_currentDate = today;
        closeFile();
        clearLogs();
    }
    // A file removed or replaced meanwhile (deleted by hand, say) is opened afresh.
    struct stat held = {};
    struct stat named = {};
    if (m_fd >= 0
        && (::fstat(m_fd, &held) != 0
            || ::stat(QFile::encodeName(logsDirPath() + QLatin1Char('/') + logFileName()).constData(), &named) != 0
            || held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
        closeFile();
    }
}

bool Appender::openFile()
{
    if (m_fd >= 0) {
        return true;
    }
    const QString path = logsDirPath() + QLatin1Char('/') + logFileName();
    // Log lines name accounts and servers: the file is the user's alone.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    return m_fd >= 0;
}

void Appender::closeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void Appender::writeToFile(const QByteArray& bytes)
{
    // One write per line, straight to the file: each line is in it when write() returns.
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

QString Appender::logsDirPath()
{
    QDir dir(m_logsDirPath);
    if (!dir.exists()) {
        QDir().mkpath(QFileInfo(dir.absolutePath()).absolutePath());
        FileUtils::makeOwnerOnlyDir(dir.absolutePath());
    }
    if (m_logsDirPath.endsWith(QLatin1Char('/'))) {
        m_logsDirPath.chop(1);
    }
    return m_logsDirPath;
}

void Appender::setLogsDirPath(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    closeFile();
    m_logsDirPath = path;
    m_currentLogSize = calculateLogSize();
    fixLogSize();
}

void Appender::setLogFileNamePrefix(const QString& prefix)
{
    QMutexLocker locker(&m_mutex);
    closeFile();
    m_logFileNamePrefix = prefix;
}

void Appender::setLogThreshold(qint64 threshold)
{
    m_logThreshold = threshold;
}

void Appender::setDaysLimit(unsigned short days)
{
    m_daysLimit = days;
}

void Appender::setMaxLogSize(qint64 size)
{
    m_maxLogSize = size;
    QMutexLocker locker(&m_mutex);
    fixLogSize();
}

QString Appender::logFileNamePattern() const
{
    return QStringLiteral("'%1_'yyMMdd'.log'").arg(m_logFileNamePrefix);
}

QString Appender::logFileName() const
{
    return QDate::currentDate().toString(logFileNamePattern());
}

QString Appender::fileNameFilter() const
{
    return m_logFileNamePrefix + QStringLiteral("*.log");
}

qint64 Appender::calculateLogSize()
{
    QDir dir(m_logsDirPath);
    if (!dir.exists()) {
        return 0;
    }
    qint64 size = 0;
    const QFileInfoList files = dir.entryInfoList(QStringList { fileNameFilter() }, kLogFileFilters);
    for (const QFileInfo& info : files) {
        size += info.size();
    }
    return size;
}

void Appender::fixLogSize()
{
    if (m_currentLogSize < m_maxLogSize) {
        return;
    }
    // Trimming rewrites or removes files, today's among them.
    closeFile();
    qint64 toCut = m_currentLogSize + m_logThreshold - m_maxLogSize;
    const QDir dir(logsDirPath());
    const QFileInfoList files = dir.entryInfoList(QStringList { fileNameFilter() }, kLogFileFilters, QDir::Name);
    for (const QFileInfo& info : files) {
        if (toCut <= 0) {
            break;
        }
        const qint64 size = info.size();
        if (size > toCut) {
            const qint64 cut = FileUtils::truncateFileBegin(info.absoluteFilePath(), toCut);
            toCut -= cut;
            m_currentLogSize -= cut;
        } else {
            toCut -= size;
            m_currentLogSize -= size;
            QFile::remove(info.absoluteFilePath());
        }
    }
    // A line logged while trimming may have opened a file trimmed after it.
    closeFile();
}

void Appender::clearLogs()
{
    // Files are removed; a line logged meanwhile opens today's afresh.
    closeFile();
    const QString dirPath = logsDirPath();
    const QDir dir(dirPath);
    const QStringList names = dir.entryList(QStringList { fileNameFilter() }, kLogFileFilters, QDir::Name);
    const QDate limit = QDate::currentDate().addDays(-static_cast<qint64>(m_daysLimit));
    for (const QString& name : names) {
        QDate date = QDate::fromString(name, logFileNamePattern());
        if (!date.isValid()) {
            continue;
        }
        // The pattern's two-digit year reads as 19yy.
        date = date.addYears(100);
        if (date <= limit) {
            const QString path = dirPath + QLatin1Char('/') + name;
            m_currentLogSize -= QFileInfo(path).size();
            QFile::remove(path);
        }
    }
}

} // namespace Log
