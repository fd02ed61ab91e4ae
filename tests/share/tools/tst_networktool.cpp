/*
 * Exercises NetworkTool partly on the real interfaces of the machine and partly on fixed texts and
 * addresses. Names and addresses of the live interfaces are unknown beforehand, so those tests
 * compare calls with one another: the filtered list with the full one, a printed listing with what
 * is read back from it, a lookup with the map entry. The maps are keyed by interface name and
 * therefore sorted, which settles what first and last mean. Interfaces are queried anew by each
 * call, so a change in the middle of a test can make two results disagree.
 */
#include "share/tools/networktool.h"

#include <QNetworkInterface>
#include <QtTest>

// Interface listings, their text form, private address blocks and the Wake-on-LAN packet.
class TestNetworkTool : public QObject
{
    Q_OBJECT

private slots:
    // With false the list holds only running, non-loopback interfaces that have an IPv4 address
    // and a real MAC. It may be empty, and then the loops check nothing.
    void interfacesOfThisMachine()
    {
        const QMap<QString, NetworkInterfaceInfo> running = NetworkTool::getInterfacesInfo(false);
        for (auto it = running.cbegin(); it != running.cend(); ++it) {
            QVERIFY2(it.value().address.protocol() == QAbstractSocket::IPv4Protocol, qPrintable(it.key()));
            QVERIFY(!it.value().mac.isEmpty());
            QVERIFY(it.value().mac != QLatin1String("00:00:00:00:00:00"));
            const QNetworkInterface iface = QNetworkInterface::interfaceFromName(it.key());
            // A key that Qt cannot resolve gives an invalid interface without flags. The loopback
            // check then passes by itself; only the running check needs the way out through
            // isValid().
            QVERIFY(!iface.isValid() || iface.flags().testFlag(QNetworkInterface::IsRunning));
            QVERIFY(!iface.flags().testFlag(QNetworkInterface::IsLoopBack));
        }
        // Everything listed without the filter is there with it off as well.
        const QMap<QString, NetworkInterfaceInfo> all = NetworkTool::getInterfacesInfo(true);
        for (const QString& name : running.keys()) {
            QVERIFY(all.contains(name));
        }
        QVERIFY(!all.isEmpty()); // the loopback interface at least
    }

    void textForms()
    {
        NetworkInterfaceInfo info;
        info.name = QStringLiteral("eth0");
        info.address = QHostAddress(QStringLiteral("10.1.2.3"));
        info.mac = QStringLiteral("AA:BB:CC:DD:EE:FF");
        QCOMPARE(
            NetworkTool::getInterfaceInfoString(info), QStringLiteral("NAME:eth0 IP:10.1.2.3 MAC:AA:BB:CC:DD:EE:FF;"));

        // Covers what the reader must cope with: a blank inside a name, dashes as well as colons
        // in the MAC, and a name that occurs twice.
        const QString listing = QStringLiteral("1) NAME:eth0 IP:10.1.2.3 MAC:AA:BB:CC:DD:EE:FF;\t"
                                               "2) NAME:Wi-Fi 2 IP:192.168.0.7 MAC:11-22-33-44-55-66;\t"
                                               "3) NAME:eth0 IP:10.9.9.9 MAC:AA:BB:CC:DD:EE:00;\t");
        const QMap<QString, NetworkInterfaceInfo> read = NetworkTool::getInterfacesInfoFromString(listing);
        // Keys sort by code unit, so the capital W comes before the small e.
        QCOMPARE(read.keys(), QStringList({ "Wi-Fi 2", "eth0" }));
        QCOMPARE(read.value("eth0").address, QHostAddress(QStringLiteral("10.9.9.9"))); // the later entry wins
        QCOMPARE(read.value("eth0").mac, QStringLiteral("AA:BB:CC:DD:EE:00"));
        QCOMPARE(read.value("Wi-Fi 2").name, QStringLiteral("Wi-Fi 2"));
        QCOMPARE(read.value("Wi-Fi 2").mac, QStringLiteral("11-22-33-44-55-66"));
        // Text that does not fit the entry form yields no entry at all, not one with a blank MAC.
        QVERIFY(NetworkTool::getInterfacesInfoFromString(QStringLiteral("NAME:x IP:1.2.3.4 MAC:zz")).isEmpty());

        // This machine's own listing reads back entry by entry.
        const QString own = NetworkTool::getInterfacesInfoString(true);
        const QMap<QString, NetworkInterfaceInfo> all = NetworkTool::getInterfacesInfo(true);
        // Every entry ends in this pair, the last one included, so its count equals the number of
        // entries.
        QCOMPARE(own.count(QStringLiteral(";\t")), all.size());
        if (!all.isEmpty()) {
            // Numbering starts at 1 and follows the order of the map.
            QVERIFY(own.startsWith(QStringLiteral("1) NAME:") + all.firstKey() + QStringLiteral(" IP:")));
        }
        const QMap<QString, NetworkInterfaceInfo> back = NetworkTool::getInterfacesInfoFromString(own);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.value().address.protocol() != QAbstractSocket::IPv4Protocol) {
                continue; // scoped IPv6 texts ("%eth0") are outside the readable form
            }
            QVERIFY2(back.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(back.value(it.key()).address, it.value().address);
            QCOMPARE(back.value(it.key()).mac, it.value().mac);
        }
    }

    void lookupsByNameAndAddress()
    {
        const QMap<QString, NetworkInterfaceInfo> running = NetworkTool::getInterfacesInfo(false);
        // An unknown name or address gives a default-constructed record, recognisable by its null
        // address or empty name.
        QCOMPARE(NetworkTool::getInterfaceInfo(QStringLiteral("no such interface")).address, QHostAddress());
        // This address lies in a block reserved for documentation, so no interface is expected to
        // carry it.
        QCOMPARE(NetworkTool::getInterfaceInfoByIp(QStringLiteral("203.0.113.250")).name, QString());
        if (running.isEmpty()) {
            QCOMPARE(NetworkTool::getInterfaceInfo(QString()).address, QHostAddress());
            return;
        }
        // A null name or address selects the first entry of the running list; when that list is
        // empty, the branch above expects a null address.
        QCOMPARE(NetworkTool::getInterfaceInfo(QString()).address, running.first().address);
        QCOMPARE(NetworkTool::getInterfaceInfoByIp(QString()).address, running.first().address);
        const NetworkInterfaceInfo last = running.last();
        QCOMPARE(NetworkTool::getInterfaceInfo(running.lastKey()).address, last.address);
        QCOMPARE(NetworkTool::getInterfaceInfoByIp(last.address.toString()).mac, last.mac);
    }

    void privateNetworkSpace_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("10/8 ends") << QByteArray("10.0.0.0") << QByteArray("10.255.255.255") << true;
        // The /12 leaves four bits of the second part free, so it runs from 16 to 31; the rows for
        // 172.15 and 172.32 sit just outside.
        QTest::newRow("172.16/12 ends") << QByteArray("172.16.0.0") << QByteArray("172.31.255.255") << true;
        QTest::newRow("192.168/16") << QByteArray("192.168.0.1") << QByteArray("192.168.255.254") << true;
        QTest::newRow("10 and 192.168") << QByteArray("10.0.0.1") << QByteArray("192.168.0.1") << false;
        // Both addresses share their first two parts and still give false: being neighbours is not
        // enough, they must lie in one private block.
        QTest::newRow("below 172.16") << QByteArray("172.15.0.1") << QByteArray("172.15.255.1") << false;
        QTest::newRow("above 172.31") << QByteArray("172.32.0.1") << QByteArray("172.32.0.2") << false;
        QTest::newRow("one public") << QByteArray("10.0.0.1") << QByteArray("11.0.0.1") << false;
        QTest::newRow("both public") << QByteArray("8.8.8.8") << QByteArray("8.8.4.4") << false;
        QTest::newRow("unparsable") << QByteArray("10.0.0") << QByteArray("10.0.0.1") << false;
        QTest::newRow("part above 255") << QByteArray("10.0.0.256") << QByteArray("10.0.0.1") << false;
    }
    void privateNetworkSpace()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(NetworkTool::isSamePrivateNetworkSpace(a.constData(), b.constData()), same);
        // Swapping the arguments puts the public or unparsable address in the other position too,
        // so neither side can go unchecked.
        QCOMPARE(NetworkTool::isSamePrivateNetworkSpace(b.constData(), a.constData()), same);
    }

    void wakeOnLanPacket()
    {
        const QByteArray mac = QByteArray::fromHex("0a1b2c3d4e5f");
        // Either separator and either letter case must give the same packet.
        for (const QString& text : { QStringLiteral("0A:1B:2C:3D:4E:5F"), QStringLiteral("0a-1b-2c-3d-4e-5f") }) {
            const QByteArray packet = NetworkTool::wakeOnLanPacket(text);
            // Six bytes of FF and sixteen copies of the six-byte MAC: 6 + 16 * 6 = 102. The last
            // copy, i = 15, starts at 96 and ends exactly at the end.
            QCOMPARE(packet.size(), 102);
            QCOMPARE(packet.left(6), QByteArray(6, char(0xFF)));
            for (int i = 0; i < 16; ++i) {
                QCOMPARE(packet.mid(6 + 6 * i, 6), mac);
            }
        }
    }
};

QTEST_MAIN(TestNetworkTool)
#include "tst_networktool.moc"
