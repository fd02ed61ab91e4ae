#pragma once

#include <QDate>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace Log {

void qt_log_write(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Writes every log line to the day's file in the logs folder and to the console.
class Appender
{
public:
    Appender();
    ~Appender();

    static Appender* instance();

    void installHandler();
    void write(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    QString logsDirPath();
    void setLogsDirPath(const QString& path);
    void setLogFileNamePrefix(const QString& prefix);
    void setLogThreshold(qint64 threshold);
    void setDaysLimit(unsigned short days);
    void setMaxLogSize(qint64 size);

    QString logFileNamePattern() const;
    QString logFileName() const;

    qint64 calculateLogSize();
    void fixLogSize();
    void clearLogs();

    qint64 currentLogSize() const { return m_currentLogSize; }

private:
    Q_DISABLE_COPY(Appender)
    QString fileNameFilter() const;
    void checkFile();
    bool openFile();
    void closeFile();
    void writeToFile(const QByteArray& bytes);

    static Appender m_instance;

    QDate m_currentDate;
    QMutex m_mutex;
    QString m_logsDirPath;
    QString m_logFileNamePrefix;
    qint64 m_currentLogSize;
    qint64 m_maxLogSize;
    qint64 m_logThreshold;
    unsigned short m_daysLimit;
    // Today's file, open between lines; -1 when closed.
    int m_fd = -1;
    // The second of the last check of the day and of the file.
    qint64 m_checkedSecond = -1;
};

Appender* appender();

} // namespace Log
