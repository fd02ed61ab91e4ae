/*
 * Checks the machine identifier, the interface list and the disk-space figures on the real
 * machine, so expected values are recomputed here or stated as relations instead of constants. The
 * identifier depends on NetworkTool: it must equal the MD5 of the hardware addresses in the
 * filtered list, so a change to that filter changes the identifier as well.
 */
#include "share/tools/networktool.h"
#include "share/tools/sysinfotool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

class TestSysInfoTool : public QObject
{
    Q_OBJECT

private slots:
    void hardwareUidIsStableMd5()
    {
        const QString uid = SysInfoTool::hardwareUid();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(uid).hasMatch());
        QCOMPARE(SysInfoTool::hardwareUid(), uid);

        // The addresses are joined without a separator and in the list's own order; both affect
        // the hash.
        QString macs;
        const auto interfaces = NetworkTool::getInterfacesInfo(false);
        for (const NetworkInterfaceInfo& info : interfaces) {
            macs += info.mac;
        }
        QCOMPARE(uid, QString::fromLatin1(QCryptographicHash::hash(macs.toLatin1(), QCryptographicHash::Md5).toHex()));
    }

    void interfacesFiltered()
    {
        const auto interfaces = NetworkTool::getInterfacesInfo(false);
        for (auto it = interfaces.cbegin(); it != interfaces.cend(); ++it) {
            QVERIFY(!it.value().mac.isEmpty());
            QVERIFY(it.value().mac != QLatin1String("00:00:00:00:00:00"));
            QCOMPARE(it.value().address.protocol(), QAbstractSocket::IPv4Protocol);
        }
        // The loopback interface has an all-zero hardware address: only the unfiltered list holds it.
        const auto all = NetworkTool::getInterfacesInfo(true);
        QVERIFY(all.size() >= interfaces.size());
        for (const NetworkInterfaceInfo& info : interfaces) {
            QVERIFY(!info.address.isLoopback());
        }
    }

    void diskSpace()
    {
        qint64 total = -1;
        qint64 free = -1;
        QVERIFY(SysInfoTool::getFreeTotalSpace(QDir::tempPath(), &total, &free));
        QVERIFY(total > 0);
        QVERIFY(free >= 0 && free <= total);
        // The comparison is strict: a requirement of 0 bytes is met when at least 1 byte is free,
        // not when the disk is full.
        QVERIFY(SysInfoTool::freeSpaceRemains(QDir::tempPath(), 0) == (free > 0));
        // Free space moves while other processes write; the total is a bound it never reaches.
        QVERIFY(!SysInfoTool::freeSpaceRemains(QDir::tempPath(), total));

        // Both start again at -1, so the two comparisons below show that a failed call leaves its
        // outputs untouched.
        total = free = -1;
        QVERIFY(!SysInfoTool::getFreeTotalSpace(QStringLiteral("/no/such/folder"), &total, &free));
        QCOMPARE(total, qint64(-1));
        QCOMPARE(free, qint64(-1));
        QVERIFY(!SysInfoTool::freeSpaceRemains(QStringLiteral("/no/such/folder"), 0));
    }

    void osName() { QCOMPARE(SysInfoTool::os(), QStringLiteral("mac")); }
};

QTEST_GUILESS_MAIN(TestSysInfoTool)
#include "tst_sysinfotool.moc"
