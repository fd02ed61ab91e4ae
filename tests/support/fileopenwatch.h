#pragma once

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// Counts the opens of one file (by this process or any other) from its
// creation on, through inotify: the kernel queues the event before open()
// returns, so a count read after a call is complete.
class FileOpenWatch
{
public:
    explicit FileOpenWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0) {
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
        }
    }
    ~FileOpenWatch()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }

    // HTML naming the file, and /dev/zero, in every way Qt's rich-text engine would load them:
    // a style sheet import and backgrounds, an image, a table background.
    static QString htmlNaming(const QString& path)
    {
        return QStringLiteral("<html><head><style>@import url(%1); @import url(/dev/zero); "
                              "p { background: url(%1) } div { background-image: url(/dev/zero) }</style></head>"
                              "<body><p style=\"background-image: url(%1)\">Hello</p><div>reader</div>"
                              "<img src=\"%1\"><img src=\"file://%1\"><img src=\"/dev/zero\" width=\"10\">"
                              "<table background=\"%1\"><tr><td background=\"/dev/zero\">cell</td></tr></table>"
                              "</body></html>")
            .arg(path);
    }

    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(m_fd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) {
                    ++m_opens;
                }
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_opens = 0;
};
