#pragma once

#include "share/tools/log/logger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// Collects every log line written while it lives, with every logger at its
// most verbose level, so that a test can look for text that must not be logged.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        Log::LoggerData::getRootLoggerData()->setLevel(Log::ALL);
    }
    ~LogCapture()
    {
        Log::LoggerData::getRootLoggerData()->setLevel(Log::ERROR);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }

    // The lines that hold any of the texts.
    QStringList linesWithAny(const QStringList& texts) const
    {
        QStringList found;
        for (const QString& line : lines()) {
            for (const QString& text : texts) {
                if (line.contains(text)) {
                    found << line;
                    break;
                }
            }
        }
        return found;
    }

    // Runs `action` once, on the thread that logs it, at the `nth` line that holds `text`.
    void whenLogged(const QString& text, int nth, std::function<void()> action)
    {
        QMutexLocker locker(&m_mutex);
        m_trigger = text;
        m_left = nth;
        m_action = std::move(action);
    }
    bool actionRan() const
    {
        QMutexLocker locker(&m_mutex);
        return m_left == 0;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        LogCapture* capture = s_current;
        if (!capture) {
            return;
        }
        std::function<void()> action;
        {
            QMutexLocker locker(&capture->m_mutex);
            capture->m_lines << message;
            if (capture->m_left > 0 && message.contains(capture->m_trigger) && --capture->m_left == 0) {
                action = capture->m_action;
            }
        }
        if (action) {
            action();
        }
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QString m_trigger;
    int m_left = -1;
    std::function<void()> m_action;
};
