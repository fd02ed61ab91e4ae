#pragma once

#include <QString>
#include <QtGlobal>

// Platform name, a hardware fingerprint and disk space.
class SysInfoTool
{
public:
    static QString os();
    // MD5 (lower-case hex) of the hardware addresses of the running interfaces with an IPv4 address.
    static QString hardwareUid();
    // The first out-parameter receives the total size, the second the space free for unprivileged users.
    static bool getFreeTotalSpace(const QString& path, qint64* total, qint64* free);
    static bool freeSpaceRemains(const QString& path, qint64 size);
};
