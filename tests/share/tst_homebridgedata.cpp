/*
 * Checks how HomeBridgeData turns a home bridge's JSON description into typed fields, and how it
 * writes those fields back as JSON. Qt Test runs initTestCase first, which makes one certificate
 * that later tests embed in JSON or compare against; apart from that the tests share nothing and
 * can run in any order. The reading tests pass text to fromJson and inspect the result, while the
 * round-trip test fills an object, sends json() through fromJson and compares. Expected values pin
 * down the conversions: ports keep 16 bits, unknown service types become PMTP, and an addressable
 * bridge loses its relays when written.
 */
#include "share/homebridgedata.h"
#include "testpki.h"

#include <QtTest>

class TestHomeBridgeData : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and only read afterwards, so tests cannot affect each other through
    // it.
    QSslCertificate m_certificate;

    // Cuts the BEGIN and END lines off the PEM text together with the line break next to them.
    // Trimming comes first because toPem() ends in a newline that would otherwise stay behind the
    // body. Line breaks inside the Base64 remain, so a caller that puts the result into JSON must
    // escape them.
    static QString pemBody(const QSslCertificate& certificate)
    {
        QString pem = QString::fromLatin1(certificate.toPem()).trimmed();
        pem.remove(QStringLiteral("-----BEGIN CERTIFICATE-----\n"));
        pem.remove(QStringLiteral("\n-----END CERTIFICATE-----"));
        return pem;
    }

private slots:
    void initTestCase()
    {
        m_certificate = TestPki::makeCertificate(QStringLiteral("hb.example"), {}).certificate;
        // A null certificate here would let the later equality checks pass by comparing null with
        // null.
        QVERIFY(!m_certificate.isNull());
    }

    void readsFullDocument()
    {
        // JSON strings may not contain raw line breaks, so each one becomes the two characters
        // backslash and n, which the parser turns back into a newline.
        const QString certificate = QString::fromLatin1(m_certificate.toPem()).replace(QLatin1Char('\n'), "\\n");
        // Several values are picked to test a conversion: a port above 65535, both LocalPort and
        // Port for Incoming, type names in mixed case, and a Version on Admin. Interface names
        // travel as Base64 of their UTF-8 bytes. The second name, "!!", is not Base64; its entry
        // must still appear in the list.
        const QString json = QStringLiteral(
            "{\"Info\": {\"Certificate\": \"%1\", \"Host\": \"hb\", \"ExternalIP\": \"5.6.7.8\","
            " \"LocalIP\": \"192.168.1.9\", \"Addressable\": true,"
            " \"Relay\": {\"Address\": \"r1.example\", \"Port\": 7000, \"SessionID\": \"s1\"},"
            " \"Relay2\": {\"Address\": \"r2.example\", \"Port\": 70000, \"SessionID\": \"s2\"}},"
            " \"NetworkInterfaces\": [{\"Name\": \"%2\", \"IP\": \"192.168.1.9\", \"MAC\": \"aa:bb\"},"
            " {\"Name\": \"!!\", \"IP\": \"10.0.0.1\", \"MAC\": \"cc\"}],"
            " \"Settings\": {\"Incoming\": {\"LocalPort\": 1110, \"Port\": 9, \"ExternalPort\": 2110, \"Type\": "
            "\"Pop3\","
            " \"Host\": \"pop.example\"},"
            " \"Outgoing\": {\"Port\": 1025, \"ExternalPort\": 2025, \"Type\": \"SMTP\", \"Host\": \"smtp.example\"},"
            " \"Brevant\": {\"Port\": 1443, \"Type\": \"PMTP\"},"
            " \"RelayServer\": {\"Port\": 4000, \"ExternalPort\": 4001, \"Type\": \"relay\", \"Version\": 2},"
            " \"WebMail\": {\"Port\": 8080, \"Type\": \"WebMail\"},"
            " \"WebSever\": {\"Port\": 8443, \"Type\": \"webserver\"},"
            " \"Admin\": {\"Port\": 446, \"Type\": \"MicroAdmin\", \"Version\": 7}},"
            " \"Mobile\": {\"OSType\": \"android\"}}")
                                 .arg(certificate, QString::fromLatin1(QByteArray("wlan0 \xc3\xa9").toBase64()));
        // Starts as false so that the check proves fromJson set it.
        bool ok = false;
        const HomeBridgeData data = HomeBridgeData::fromJson(json, &ok);
        QVERIFY(ok);
        QCOMPARE(data.info().certificate, m_certificate);
        QCOMPARE(data.info().host, QStringLiteral("hb"));
        QCOMPARE(data.info().externalIP, QStringLiteral("5.6.7.8"));
        QCOMPARE(data.info().localIP, QStringLiteral("192.168.1.9"));
        QVERIFY(data.info().addressable);
        QCOMPARE(data.info().relay.address, QStringLiteral("r1.example"));
        QCOMPARE(data.info().relay.port, quint16(7000));
        QCOMPARE(data.info().relay.sessionId, QStringLiteral("s1"));
        // 70000 - 65536 = 4464: a port that is too large wraps around, and is neither rejected nor
        // capped.
        QCOMPARE(data.info().relay2.port, quint16(4464)); // low 16 bits of 70000
        QCOMPARE(data.networkInterfaces().size(), 2);
        // The bytes c3 a9 form one UTF-8 character, so this fails if the decoded name is read as
        // Latin-1.
        QCOMPARE(data.networkInterfaces().at(0).name, QString::fromUtf8("wlan0 \xc3\xa9"));
        QCOMPARE(data.networkInterfaces().at(0).mac, QStringLiteral("aa:bb"));
        QCOMPARE(data.networkInterfaces().at(1).ip, QStringLiteral("10.0.0.1"));
        const HBDSettings& s = data.settings();
        QCOMPARE(s.incoming.localPort, quint16(1110)); // LocalPort wins over Port
        QCOMPARE(s.incoming.externalPort, quint16(2110));
        QCOMPARE(s.incoming.type, int(HBDServiceSettings::ServicePop3));
        QCOMPARE(s.incoming.host, QStringLiteral("pop.example"));
        // Outgoing has no LocalPort key, so its Port value of 1025 fills localPort instead.
        QCOMPARE(s.outgoing.localPort, quint16(1025));
        QCOMPARE(s.outgoing.type, int(HBDServiceSettings::ServiceSmtp));
        // The pmtp settings are read from the key "Brevant", not from a key named after the
        // service.
        QCOMPARE(s.pmtp.localPort, quint16(1443));
        QCOMPARE(s.relayServer.type, int(HBDServiceSettings::ServiceRelay));
        QCOMPARE(s.relayServer.version, 2);
        QCOMPARE(s.webMail.type, int(HBDServiceSettings::ServiceWebMail));
        QCOMPARE(s.webServer.localPort, quint16(8443));
        QCOMPARE(s.webServer.type, int(HBDServiceSettings::ServiceWebServer));
        QCOMPARE(s.admin.localPort, quint16(446));
        // The JSON gives Admin a Version of 7, which the reader ignores.
        QCOMPARE(s.admin.version, 0); // only the relay server carries a version
        QCOMPARE(data.mobile().osType, QStringLiteral("android"));
    }

    // An object without any keys is still valid JSON, so parsing succeeds and missing parts take
    // default values.
    void emptyObjectGivesDefaults()
    {
        bool ok = false;
        const HomeBridgeData data = HomeBridgeData::fromJson(QStringLiteral("{}"), &ok);
        QVERIFY(ok);
        QVERIFY(data.info().certificate.isNull());
        QVERIFY(!data.info().addressable);
        QVERIFY(data.info().relay.address.isEmpty());
        QVERIFY(data.networkInterfaces().isEmpty());
        for (const HBDServiceSettings* service : { &data.settings().incoming, &data.settings().outgoing,
                 &data.settings().pmtp, &data.settings().relayServer, &data.settings().webMail }) {
            QCOMPARE(service->type, int(HBDServiceSettings::ServicePmtp));
            QCOMPARE(service->localPort, quint16(0));
        }
        // A relay server without a Version counts as version 1 once a document has been parsed.
        // The other services stay at 0.
        QCOMPARE(data.settings().relayServer.version, 1);
        QCOMPARE(data.settings().incoming.version, 0);
        QVERIFY(data.mobile().osType.isEmpty());
    }

    // Text that breaks off in the middle must clear ok, which therefore starts as true here. The
    // relay server's version is 0 and not the 1 of a parsed empty object, so that default comes
    // from parsing and not from construction.
    void invalidJson()
    {
        bool ok = true;
        const HomeBridgeData data = HomeBridgeData::fromJson(QStringLiteral("{\"Info\": "), &ok);
        QVERIFY(!ok);
        QVERIFY(data.info().host.isEmpty());
        QCOMPARE(data.settings().relayServer.version, 0);
    }

    // The certificate may come as bare Base64 without its BEGIN and END lines. Text that is no
    // certificate at all gives a null certificate. The ok argument can be left out.
    void certificateWithoutPemLines()
    {
        const QString json = QStringLiteral("{\"Info\": {\"Certificate\": \"%1\"}}")
                                 .arg(pemBody(m_certificate).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        QCOMPARE(HomeBridgeData::fromJson(json).info().certificate, m_certificate);
        QVERIFY(HomeBridgeData::fromJson(QStringLiteral("{\"Info\": {\"Certificate\": \"junk\"}}"))
                    .info()
                    .certificate.isNull());
    }

    // An empty first relay must not stop the second from being read.
    void relay2ReadWithEmptyRelay()
    {
        const HomeBridgeData data = HomeBridgeData::fromJson(
            QStringLiteral("{\"Info\": {\"Relay\": {}, \"Relay2\": {\"Address\": \"r2\", \"Port\": 5}}}"));
        QVERIFY(data.info().relay.address.isEmpty());
        QCOMPARE(data.info().relay2.address, QStringLiteral("r2"));
        QCOMPARE(data.info().relay2.port, quint16(5));
    }

    void serviceTypes_data()
    {
        // The columns are the text passed to setType, the number it must store and the spelling
        // stringType must give back. "pop3", for example, is stored as 1 and written as "POP3", so
        // matching ignores case while output has one fixed form.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("written");
        QTest::newRow("POP3") << "POP3" << 1 << "POP3";
        QTest::newRow("pop3") << "pop3" << 1 << "POP3";
        QTest::newRow("Pop3") << "Pop3" << 1 << "POP3";
        QTest::newRow("smtp") << "smtp" << 2 << "SMTP";
        QTest::newRow("RELAY") << "RELAY" << 3 << "Relay";
        QTest::newRow("webmail") << "webmail" << 4 << "WebMail";
        QTest::newRow("WebServer") << "WebServer" << 5 << "WebServer";
        QTest::newRow("microadmin") << "microadmin" << 6 << "MicroAdmin";
        QTest::newRow("PMTP") << "PMTP" << 0 << "PMTP";
        QTest::newRow("empty") << "" << 0 << "PMTP";
        QTest::newRow("unknown") << "ftp" << 0 << "PMTP";
    }
    void serviceTypes()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, written);
        HBDServiceSettings service;
        // Starts from a type other than 0, so the empty and unknown rows prove that setType resets
        // the value to PMTP and does not leave the old one in place.
        service.type = 5;
        service.setType(text);
        QCOMPARE(service.type, type);
        QCOMPARE(service.stringType(), written);
    }

    // The type is a plain int and can hold numbers that have no name. One value above the range
    // and one below it must both give the fallback text.
    void typeOutsideRangeWritesPmtp()
    {
        HBDServiceSettings service;
        service.type = 9;
        QCOMPARE(service.stringType(), QStringLiteral("PMTP"));
        service.type = -1;
        QCOMPARE(service.stringType(), QStringLiteral("PMTP"));
    }

    void writesAndReadsBack()
    {
        HomeBridgeData data;
        data.info().certificate = m_certificate;
        data.info().host = QStringLiteral("hb");
        data.info().externalIP = QStringLiteral("5.6.7.8");
        data.info().localIP = QStringLiteral("10.0.0.2");
        // The braces fill the fields in order: address, port, session ID.
        data.info().relay = { QStringLiteral("r1"), 7000, QStringLiteral("s1") };
        data.info().relay2 = { QStringLiteral("r2"), 7001, QStringLiteral("s2") };
        // Here the order is IP, MAC, name, which differs from the Name, IP, MAC order of the JSON
        // sample above.
        data.networkInterfaces().append({ QStringLiteral("10.0.0.2"), QStringLiteral("aa"), QStringLiteral("eth0") });
        data.settings().incoming.localPort = 1110;
        data.settings().incoming.externalPort = 2110;
        data.settings().incoming.host = QStringLiteral("pop");
        data.settings().incoming.setType(QStringLiteral("POP3"));
        data.settings().relayServer.version = 3;
        data.settings().admin.localPort = 446;
        data.settings().admin.setType(QStringLiteral("MicroAdmin"));
        data.mobile().osType = QStringLiteral("ios");

        bool ok = false;
        const HomeBridgeData back = HomeBridgeData::fromJson(QString::fromUtf8(data.json()), &ok);
        QVERIFY(ok);
        QCOMPARE(back.info().certificate, m_certificate);
        QCOMPARE(back.info().host, data.info().host);
        QCOMPARE(back.info().relay.sessionId, QStringLiteral("s1"));
        QCOMPARE(back.info().relay2.port, quint16(7001));
        QCOMPARE(back.networkInterfaces().at(0).name, QStringLiteral("eth0"));
        QCOMPARE(back.settings().incoming.localPort, quint16(1110));
        QCOMPARE(back.settings().incoming.externalPort, quint16(2110));
        QCOMPARE(back.settings().incoming.host, QStringLiteral("pop"));
        QCOMPARE(back.settings().incoming.type, int(HBDServiceSettings::ServicePop3));
        // The version survives although no local port was set for the relay server, so a missing
        // port does not drop this entry.
        QCOMPARE(back.settings().relayServer.version, 3);
        QCOMPARE(back.settings().admin.type, int(HBDServiceSettings::ServiceMicroAdmin));
        QCOMPARE(back.mobile().osType, QStringLiteral("ios"));
        // The search text must match the key exactly as readsFullDocument spells it, otherwise
        // this check would pass without testing anything.
        QVERIFY(!data.json().contains("WebSever")); // local port 0: not written

        // An addressable description is written without its relays.
        data.info().addressable = true;
        // The relay fields are still set in data, so their absence after reading back shows that
        // json() left them out.
        const HomeBridgeData addressable = HomeBridgeData::fromJson(QString::fromUtf8(data.json()));
        QVERIFY(addressable.info().addressable);
        QVERIFY(addressable.info().relay.address.isEmpty());
        QVERIFY(addressable.info().relay2.address.isEmpty());
    }

    // Copies use one shared block of data until one of them is changed.
    void copiesShareUntilWritten()
    {
        HomeBridgeData first;
        first.info().host = QStringLiteral("one");
        HomeBridgeData second = first;
        // The casts select the const info(), which only reads. The non-const one may give the
        // object its own copy, and the two addresses would then differ.
        QCOMPARE(&static_cast<const HomeBridgeData&>(second).info(), &static_cast<const HomeBridgeData&>(first).info());
        // Non-const access separates second from first before the write, so first keeps "one".
        second.info().host = QStringLiteral("two");
        QCOMPARE(first.info().host, QStringLiteral("one"));
        QCOMPARE(second.info().host, QStringLiteral("two"));
    }
};

QTEST_MAIN(TestHomeBridgeData)
#include "tst_homebridgedata.moc"
