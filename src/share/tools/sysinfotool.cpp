/*
 * Reads facts about the machine afresh on each call and stores none. hardwareUid hashes what
 * NetworkTool reports, and freeSpaceRemains compares a size with what getFreeTotalSpace finds.
 */
#include "share/tools/sysinfotool.h"

#include "share/tools/networktool.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/statvfs.h>

QString SysInfoTool::os()
{
    return QStringLiteral("mac");
}

QString SysInfoTool::hardwareUid()
{
    QString macs;
    // A QMap iterates in key order, so the same interfaces with the same addresses give the same
    // hash.
    const QMap<QString, NetworkInterfaceInfo> interfaces = NetworkTool::getInterfacesInfo(false);
    for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it) {
        macs += it.value().mac;
    }
    return QString::fromLatin1(QCryptographicHash::hash(macs.toLatin1(), QCryptographicHash::Md5).toHex());
}

bool SysInfoTool::getFreeTotalSpace(const QString& path, qint64* total, qint64* free)
{
    struct statvfs stats;
    if (statvfs(QFile::encodeName(path).constData(), &stats) != 0) {
        return false;
    }
    // Blocks are counted in units of f_frsize; both factors are widened first, so the product is
    // computed in 64 bits.
    if (total) {
        *total = static_cast<qint64>(stats.f_blocks) * static_cast<qint64>(stats.f_frsize);
    }
    if (free) {
        *free = static_cast<qint64>(stats.f_bavail) * static_cast<qint64>(stats.f_frsize);
    }
    return true;
}

bool SysInfoTool::freeSpaceRemains(const QString& path, qint64 size)
{
    qint64 total = 0;
    qint64 available = 0;
    // Also false when the file system can't be queried; a size equal to the free space is refused.
    return getFreeTotalSpace(path, &total, &available) && size < available;
}
