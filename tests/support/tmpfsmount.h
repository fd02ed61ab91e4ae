#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

// A small tmpfs mounted over a folder for the scope's life: a full disk for what is written
// there, and only there. Mounting needs root (CAP_SYS_ADMIN); see isMounted().
class TmpfsMount
{
public:
    TmpfsMount(const QString& path, int kilobytes)
        : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TmpfsMount() { unmount(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    // The folder is the disk's again, with what it held before the mount.
    void unmount()
    {
        if (m_mounted) {
            ::umount2(m_path.constData(), MNT_DETACH);
            m_mounted = false;
        }
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};
