/*
 * Drives SettingsProvider through a real config.cfg in a temporary folder and compares its answers
 * with fixed expectations. Most tests go through provider(), which drops the shared instance,
 * rewrites the file and returns a new instance, so a test works with the pointer from its latest
 * call. The folder and the two certificate pairs are shared by the whole class. Qt Test runs the
 * slots in the order they are declared, so files left by one test are still there for the next.
 */
#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "testpki.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>
#include <utility>

#include <functional>

namespace {
// A fresh key and its self-signed certificate.
std::pair<QSslCertificate, QSslKey> pair()
{
    const TestPki::Identity identity = TestPki::makeCertificate(QStringLiteral("localhost"), {});
    return { identity.certificate, identity.key };
}
} // namespace

// config.cfg: every default, every cut and every error text the provider promises.
class TestSettingsProvider : public QObject
{
    Q_OBJECT

private:
    // Qt deletes the folder and its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // Two unrelated pairs, made once: key generation is the slow part.
    QSslCertificate m_cert1, m_cert2;
    QSslKey m_key1, m_key2;

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
    // caller still runs on. The file is flushed and closed when the function returns, so a
    // provider made afterwards sees the full content.
    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A provider reading exactly this config.cfg.
    SettingsProvider* provider(const QByteArray& config)
    {
        // The drop has to come before instance(): as long as an instance exists, instance()
        // returns that same object, and the new file would not be what the test reads.
        SettingsProvider::drop();
        writeFile(QStringLiteral("config.cfg"), config);
        SettingsProvider::setConfigDir(m_dir.path());
        return SettingsProvider::instance();
    }

    using Getter = std::function<QVariant(SettingsProvider*)>;
    // Maps the names used in the data rows to calls on the provider, so that one test function can
    // check getters of different return types. Ports are cast to int and the counters to uint, the
    // types in which the expected values are written.
    static QMap<QString, Getter> getters()
    {
        return {
            { "registryHost", [](SettingsProvider* p) { return QVariant(p->getRegistryHost()); } },
            { "registryPort", [](SettingsProvider* p) { return QVariant(int(p->getRegistryPort())); } },
            { "registryCertFile", [](SettingsProvider* p) { return QVariant(p->getRegistryCertFile()); } },
            { "ipEchoHost", [](SettingsProvider* p) { return QVariant(p->getIpEchoHost()); } },
            { "ipEchoPort", [](SettingsProvider* p) { return QVariant(int(p->getIpEchoPort())); } },
            { "pmtp", [](SettingsProvider* p) { return QVariant(int(p->getPMTPServerPort())); } },
            { "pop3", [](SettingsProvider* p) { return QVariant(int(p->getEncryptedPOPServerPort())); } },
            { "smtp", [](SettingsProvider* p) { return QVariant(int(p->getEncryptedSMTPServerPort())); } },
            { "nonAuthSmtp", [](SettingsProvider* p) { return QVariant(int(p->getExternalSMTPPort())); } },
            { "relay", [](SettingsProvider* p) { return QVariant(int(p->getRelayServerPort())); } },
            { "webMail", [](SettingsProvider* p) { return QVariant(int(p->getWebMailServerPort())); } },
            { "webServer", [](SettingsProvider* p) { return QVariant(int(p->getWebServerPort())); } },
            { "maxMessageSize", [](SettingsProvider* p) { return QVariant(p->getMaxMessageSize()); } },
            { "extPrivacy", [](SettingsProvider* p) { return QVariant(p->isExtEmailsPrivacy()); } },
            { "upnp", [](SettingsProvider* p) { return QVariant(p->isUPnPEnabled()); } },
            { "wakeOnLan", [](SettingsProvider* p) { return QVariant(p->isWakeOnLanEnabled()); } },
            { "upnpRemap", [](SettingsProvider* p) { return QVariant(p->getUPnPRemapPorts()); } },
            { "externalIp", [](SettingsProvider* p) { return QVariant(p->getExternalIp()); } },
            { "logsKeepTime", [](SettingsProvider* p) { return QVariant(int(p->getLogsKeepTime())); } },
            { "spamMaxSize", [](SettingsProvider* p) { return QVariant(uint(p->getSpamMaxSize())); } },
            { "parallel", [](SettingsProvider* p) { return QVariant(uint(p->senderParallelRecipients())); } },
            { "perRecipient", [](SettingsProvider* p) { return QVariant(uint(p->senderMessagesPerRecipient())); } },
            { "smallPerRecipient",
                [](SettingsProvider* p) { return QVariant(uint(p->senderSmallMessagesPerRecipient())); } },
            { "threads", [](SettingsProvider* p) { return QVariant(uint(p->senderThreadCount())); } },
            { "dbPort", [](SettingsProvider* p) { return QVariant(int(p->getDbPort())); } },
            { "dbName", [](SettingsProvider* p) { return QVariant(p->getDbName()); } },
            { "statistics", [](SettingsProvider* p) { return QVariant(p->getStatisticStatus()); } },
            { "proxy",
                [](SettingsProvider* p) {
                    // Joins the four fields into one string, such as px|4464|u|p, so that one row
                    // checks them together and shows which of them were cleared. The last arg()
                    // call fills %3 and %4 in one step, so a percent sign in the user name is not
                    // taken for a placeholder.
                    const ProxySettings s = p->getProxySettings();
                    return QVariant(QStringLiteral("%1|%2|%3|%4").arg(s.host).arg(s.port).arg(s.user, s.password));
                } },
        };
    }

private slots:
    // Qt Test runs this before the other slots. It is the one place where the state without a
    // config folder can be checked, because the later tests set the folder through provider().
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        std::tie(m_cert1, m_key1) = pair();
        std::tie(m_cert2, m_key2) = pair();
        // No folder set yet: no provider.
        QVERIFY(SettingsProvider::instance() == nullptr);
        SettingsProvider::setConfigDir(m_dir.path());
        QVERIFY(SettingsProvider::instance() != nullptr);
        QCOMPARE(SettingsProvider::instance(), SettingsProvider::instance());
    }

    // Runs before the test object, and with it the temporary folder, is destroyed.
    void cleanupTestCase() { SettingsProvider::drop(); }

    // Each row holds a whole config.cfg, the name of an entry in getters() and the value expected
    // from it; values() runs once per row. An empty config still makes provider() write a file,
    // one with no keys in it.
    void values_data()
    {
        const QString host = QLatin1String(BrevantMail::kRegistryHost);
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");

        // The three registry keys count only as a set. With all of them present, each value is
        // taken from the file.
        const QByteArray all = "[Main]\nregistry_host=reg.test\nregistry_port=8443\nregistry_cert_file=/ca.pem\n";
        QTest::newRow("registry host") << all << "registryHost" << QVariant("reg.test");
        QTest::newRow("registry port") << all << "registryPort" << QVariant(8443);
        QTest::newRow("registry cert") << all << "registryCertFile" << QVariant("/ca.pem");
        // With the certificate key left out, the host and port that are present are ignored too:
        // the result is the built-in host, port 443 and no certificate file, never a mix of
        // configured and built-in values.
        const QByteArray twoKeys = "[Main]\nregistry_host=reg.test\nregistry_port=8443\n";
        QTest::newRow("two keys: built-in host") << twoKeys << "registryHost" << QVariant(host);
        QTest::newRow("two keys: port 443") << twoKeys << "registryPort" << QVariant(443);
        QTest::newRow("two keys: no cert") << twoKeys << "registryCertFile" << QVariant(QString());
        QTest::newRow("no file: built-in host") << QByteArray() << "registryHost" << QVariant(host);
        // The port keeps its low 16 bits: 70000 - 65536 = 4464. It is not refused, and the rest of
        // the set stays in use.
        QTest::newRow("registry port cut to 16 bits")
            << QByteArray("[Main]\nregistry_host=r\nregistry_port=70000\nregistry_cert_file=c\n") << "registryPort"
            << QVariant(4464);
        // Damaged files: the value Qt's own reader crashed on, and values that cannot be read,
        // give the defaults; the rest of the file still reads.
        const QByteArray crashing = QByteArray("[Main\r=@Variant(") + QByteArray("\0\0\0\xB7", 4) + "fng)";
        // The length 4 passed with the bytes above is needed because they begin with zeros:
        // without it the array would end at the first one and the damaged value would not reach
        // the file.
        QTest::newRow("crashing file: built-in host") << crashing << "registryHost" << QVariant(host);
        QTest::newRow("crashing file: port 443") << crashing << "registryPort" << QVariant(443);
        QTest::newRow("crashing file: pmtp default") << crashing << "pmtp" << QVariant(8556);
        // The file already has a good registry_port, and this adds a damaged second one. The port
        // then counts as unreadable, which makes the set of three incomplete, so reg.test gives
        // way to the built-in host.
        const QByteArray damagedPort = all + "registry_port=@Variant(\\0\\0\\0\\x2\\xff\\xff\\xff\\xf0)\n";
        QTest::newRow("damaged registry port: built-in host") << damagedPort << "registryHost" << QVariant(host);
        // The parenthesis after @ByteArray is never closed. Only smtp_port is lost to its default
        // 465; pop3_port on the following line must still read as 7.
        const QByteArray beside = "[Main]\nsmtp_port=@ByteArray(25\npop3_port=7\n";
        QTest::newRow("damaged value: its default") << beside << "smtp" << QVariant(465);
        QTest::newRow("damaged value: the next one read") << beside << "pop3" << QVariant(7);
        // The set is complete here but stands outside [Main], so it must have no effect.
        QTest::newRow("registry keys in another group")
            << QByteArray("[Other]\nregistry_host=r\nregistry_port=1\nregistry_cert_file=c\n") << "registryHost"
            << QVariant(host);

        // One whole-number setting in [Main]: its name in getters(), its key in the file, and the
        // value expected when the key is missing, zero or not a number.
        struct Default
        {
            const char* getter;
            const char* key;
            QVariant absent;
        };
        // Only settings that treat 0 like a missing key belong in this table; db_port keeps its
        // zero and has its own rows below. For webserver_port the default is itself 0, so its zero
        // row passes either way. The u suffix matters, because the loop picks the type of the
        // expected 7 from it.
        const Default defaults[] = {
            { "pmtp", "pmtp_port", 8556 },
            { "ipEchoPort", "ip_echo_port", 8245 },
            { "pop3", "pop3_port", 995 },
            { "smtp", "smtp_port", 465 },
            { "nonAuthSmtp", "non_auth_smtp_port", 25 },
            { "relay", "relay_port", 17000 },
            { "webMail", "web_mail_port", 18000 },
            { "webServer", "webserver_port", 0 },
            { "logsKeepTime", "logs_keep_time", 14 },
            { "spamMaxSize", "spam_max_size", 10485760u },
            { "parallel", "parallel_recipients", 5u },
            { "perRecipient", "messages_per_recipient", 2u },
            { "smallPerRecipient", "small_messages_per_recipient", 1u },
            { "threads", "sender_thread_count", 3u },
        };
        // Makes four rows per entry. For pop3_port, a missing key, 0 and abc all give 995, and 7
        // gives 7.
        for (const Default& d : defaults) {
            QTest::addRow("%s absent", d.key) << QByteArray() << d.getter << d.absent;
            QTest::addRow("%s zero", d.key) << "[Main]\n" + QByteArray(d.key) + "=0\n" << d.getter << d.absent;
            QTest::addRow("%s not a number", d.key) << "[Main]\n" + QByteArray(d.key) + "=abc\n"
                                                    << d.getter << d.absent;
            // 7 differs from every default in the table, so this row passes only if the value
            // really came from the file.
            QTest::addRow("%s set", d.key)
                << "[Main]\n" + QByteArray(d.key) + "=7\n"
                << d.getter << QVariant::fromValue(d.absent.type() == QVariant::UInt ? QVariant(7u) : QVariant(7));
        }
        // Cut like the registry port: 65537 - 65536 = 1. The zero rule of the table does not
        // apply, as the result is not 0.
        QTest::newRow("pmtp port cut to 16 bits") << QByteArray("[Main]\npmtp_port=65537\n") << "pmtp" << QVariant(1);
        QTest::newRow("ip echo host default")
            << QByteArray() << "ipEchoHost" << QVariant(QLatin1String(BrevantMail::kIpEchoHost));
        QTest::newRow("ip echo host") << QByteArray("[Main]\nip_echo_host=127.0.0.1\n") << "ipEchoHost"
                                      << QVariant("127.0.0.1");
        // 5000000000 is above the 32-bit limit of 4294967295, so a narrower type anywhere on the
        // way would change the value.
        QTest::newRow("max message size") << QByteArray("[Main]\nmax_message_size=5000000000\n") << "maxMessageSize"
                                          << QVariant(qint64(5000000000LL));
        // Without the key the size is 0, unlike spam_max_size, which has a default of its own.
        QTest::newRow("max message size absent") << QByteArray() << "maxMessageSize" << QVariant(qint64(0));

        QTest::newRow("privacy default") << QByteArray() << "extPrivacy" << QVariant(true);
        QTest::newRow("privacy off") << QByteArray("[Main]\nexternal_emails_privacy=false\n") << "extPrivacy"
                                     << QVariant(false);
        // UPnP is the one switch here that is off unless the file turns it on; privacy, wake on
        // LAN, port remapping and statistics are on by default.
        QTest::newRow("upnp default") << QByteArray() << "upnp" << QVariant(false);
        QTest::newRow("upnp on") << QByteArray("[Main]\nuse_upnp=true\n") << "upnp" << QVariant(true);
        QTest::newRow("wake on lan default") << QByteArray() << "wakeOnLan" << QVariant(true);
        QTest::newRow("upnp remap default") << QByteArray() << "upnpRemap" << QVariant(true);

        QTest::newRow("db port absent") << QByteArray() << "dbPort" << QVariant(3306);
        // Unlike the ports in the table, a zero is returned as it stands and not replaced by 3306.
        QTest::newRow("db port zero") << QByteArray("[DataBase]\ndb_port=0\n") << "dbPort" << QVariant(0);
        QTest::newRow("db port in Main is not read") << QByteArray("[Main]\ndb_port=5\n") << "dbPort" << QVariant(3306);
        QTest::newRow("db name") << QByteArray("[DataBase]\ndb_name=mail\n") << "dbName" << QVariant("mail");
        QTest::newRow("statistics default") << QByteArray() << "statistics" << QVariant(true);

        // The address must be four decimal numbers from 0 to 255 without leading zeros; anything
        // else gives an empty string. 255 is the highest accepted value, while 256, 07 and an
        // address of three numbers are refused.
        QTest::newRow("external ip") << QByteArray("[Main]\nexternal_ip=203.0.113.255\n") << "externalIp"
                                     << QVariant("203.0.113.255");
        QTest::newRow("external ip leading zero")
            << QByteArray("[Main]\nexternal_ip=203.0.113.07\n") << "externalIp" << QVariant(QString());
        QTest::newRow("external ip above 255")
            << QByteArray("[Main]\nexternal_ip=203.0.113.256\n") << "externalIp" << QVariant(QString());
        QTest::newRow("external ip three numbers")
            << QByteArray("[Main]\nexternal_ip=10.0.1\n") << "externalIp" << QVariant(QString());

        // The proxy port is cut to 16 bits as well, so 70000 becomes 4464.
        QTest::newRow("proxy complete") << QByteArray(
            "[Main]\nproxy_host=px\nproxy_port=70000\nproxy_user=u\nproxy_password=p\n")
                                        << "proxy" << QVariant("px|4464|u|p");
        // Host and port go together: without a port the host is cleared and the port is 0, while
        // the user and password are still returned.
        QTest::newRow("proxy without port")
            << QByteArray("[Main]\nproxy_host=px\nproxy_user=u\nproxy_password=p\n") << "proxy" << QVariant("|0|u|p");
        // User and password form the second pair: without a password the user is cleared too, but
        // host and port stay usable.
        QTest::newRow("proxy without password")
            << QByteArray("[Main]\nproxy_host=px\nproxy_port=8080\nproxy_user=u\n") << "proxy" << QVariant("px|8080||");
    }
    void values()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        SettingsProvider* p = provider(config);
        QVERIFY(p);
        const auto all = getters();
        // A misspelt name in a row has to stop here: value() would return an empty std::function
        // for it, and calling that throws.
        QVERIFY2(all.contains(getter), qPrintable(getter));
        const QVariant actual = all.value(getter)(p);
        QCOMPARE(actual, expected);
    }

    // A reload differs from a fresh start. When the registry keys vanish from the file, the
    // running instance keeps the values it had, whereas a new instance would use the built-in
    // ones.
    void reloadKeepsRegistryWhenKeysGo()
    {
        SettingsProvider* p = provider("[Main]\nregistry_host=reg.test\nregistry_port=8443\nregistry_cert_file=c\n");
        // Writes the file directly, because provider() would drop the very instance whose reload
        // is tested.
        writeFile(QStringLiteral("config.cfg"), "[Main]\n");
        p->reload();
        QCOMPARE(p->getRegistryHost(), QStringLiteral("reg.test"));
        QCOMPARE(p->getRegistryPort(), quint16(8443));
        QCOMPARE(p->getRegistryCertFile(), QStringLiteral("c"));
    }

    // A missing or empty data_path means the config folder with a slash at the end. A configured
    // path comes back unchanged, so callers cannot count on a trailing slash.
    void dataPath()
    {
        QCOMPARE(provider(QByteArray())->getDataPath(), m_dir.path() + QLatin1Char('/'));
        QCOMPARE(provider("[Main]\ndata_path=\n")->getDataPath(), m_dir.path() + QLatin1Char('/'));
        QCOMPARE(provider("[Main]\ndata_path=/srv/data\n")->getDataPath(), QStringLiteral("/srv/data"));
    }

    void msgSizeRules()
    {
        // One rule per line, as address:size. The second line for ann replaces the first, so 4096
        // wins over 2048; bob has no size and gets 0; text after a second colon is ignored, so Eve
        // gets 7 and keeps the display name in the key. The line starting with a semicolon, the
        // empty line, the invalid address and the size 12kb give no rule, which leaves three.
        writeFile(QStringLiteral("rules.txt"),
            "ann@x.org:2048\n"
            "bob@x.org\n"
            "; carl@x.org:1\n"
            "\n"
            "not an address:5\n"
            "dave@x.org:12kb\n"
            "Eve <eve@x.org>:7:ignored\n"
            "ann@x.org:4096\n");
        // A relative path is looked up in the config folder.
        const QMap<QString, qint64> rules = provider("[Main]\nmsg_size_rules_cfg_path=rules.txt\n")->getMsgSizeRules();
        QMap<QString, qint64> expected;
        expected.insert(QStringLiteral("ann@x.org"), 4096);
        expected.insert(QStringLiteral("bob@x.org"), 0);
        expected.insert(QStringLiteral("Eve <eve@x.org>"), 7);
        QCOMPARE(rules, expected);

        // Neither a missing key nor a missing rules file is fatal: both give an empty map.
        QVERIFY(provider(QByteArray())->getMsgSizeRules().isEmpty());
        QVERIFY(provider("[Main]\nmsg_size_rules_cfg_path=missing.txt\n")->getMsgSizeRules().isEmpty());
        // The same rules file, still in place from above, must also be found by its absolute path.
        const QByteArray absolute = "[Main]\nmsg_size_rules_cfg_path=" + path("rules.txt").toUtf8() + "\n";
        QCOMPARE(provider(absolute)->getMsgSizeRules().size(), 3);
    }

    void tlsFiles()
    {
        writeFile(QStringLiteral("homebridge.crt"), "default cert");
        writeFile(QStringLiteral("my.key"), "my key");
        // ssl_cert is left out, so the default name homebridge.crt applies. big.crt does not exist
        // yet when the provider is made, and that is no error: the TLS files are read when their
        // getter is called, which is why the test can create and remove big.crt under a living
        // provider.
        SettingsProvider* p = provider("[Main]\nssl_pkey=my.key\nssl_ca_cert=" + path("big.crt").toUtf8() + "\n");
        QCOMPARE(p->getSslCertificate(), QByteArray("default cert"));
        QCOMPARE(p->getSslPrivateKey(), QByteArray("my key"));
        QVERIFY(p->lastError().isEmpty());

        // Oversized: only the first 1,024,000 bytes.
        writeFile(QStringLiteral("big.crt"), QByteArray(1024000 + 100, 'x'));
        QCOMPARE(p->getSslCACertificate().size(), 1024000);

        // The getter reports a file it cannot open by an empty result, with the full path in
        // lastError().
        QFile::remove(path(QStringLiteral("big.crt")));
        QVERIFY(p->getSslCACertificate().isEmpty());
        QCOMPARE(p->lastError(), QStringLiteral("Cannot open file %1").arg(path(QStringLiteral("big.crt"))));
        // A later success does not clear the error.
        QVERIFY(!p->getSslCertificate().isEmpty());
        QVERIFY(!p->lastError().isEmpty());
    }

    void setSslCertificateErrors_data()
    {
        QTest::addColumn<int>("certificate");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("error");
        // 0 garbage, 1 the pair's own, 2 the other pair's.
        QTest::newRow("not a certificate") << 0 << 1 << "Invalid PEM-encoded certificate";
        QTest::newRow("not a key") << 1 << 0 << "Invalid PEM-encoded RSA key";
        // Both parts are valid PEM here, so only the comparison of key and certificate can refuse
        // them.
        QTest::newRow("key of another certificate") << 1 << 2 << "Private key doesnt correspond to certificate";
    }
    void setSslCertificateErrors()
    {
        QFETCH(int, certificate);
        QFETCH(int, key);
        QFETCH(QString, error);
        const QByteArray certs[] = { "garbage", m_cert1.toPem(), m_cert2.toPem() };
        const QByteArray keys[] = { "garbage", m_key1.toPem(), m_key2.toPem() };

        // tlsFiles() leaves a homebridge.crt behind. It has to go first, or the check below could
        // not show that a refused pair writes nothing. homebridge.key is not removed, which works
        // because no test declared earlier creates it.
        QFile::remove(path(QStringLiteral("homebridge.crt")));
        SettingsProvider* p = provider(QByteArray());
        QVERIFY(!p->setSSLCertificate(certs[certificate], keys[key]));
        QCOMPARE(p->lastError(), error);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("homebridge.crt"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("homebridge.key"))));
    }

    void setSslCertificateStoresPair()
    {
        const QSslCertificate& certificate = m_cert1;
        const QSslKey& key = m_key1;
        // Starts from a certificate path outside the folder, to show that storing a pair replaces
        // that setting.
        SettingsProvider* p = provider("[Main]\nssl_cert=/elsewhere.crt\n");
        QVERIFY(p->setSSLCertificate(certificate.toPem(), key.toPem()));

        const QFileInfo keyInfo(path(QStringLiteral("homebridge.key")));
        // The private key file must give group and others neither read nor write access.
        QCOMPARE(keyInfo.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
        // Reads back through the same instance without a reload: it must already use the new files
        // and no longer /elsewhere.crt.
        QCOMPARE(QSslCertificate(p->getSslCertificate(), QSsl::Pem), certificate);
        QCOMPARE(QSslKey(p->getSslPrivateKey(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey), key);

        // Opens config.cfg separately to prove that the new names reached the disk. They are
        // stored relative to the config folder.
        QSettings written(path(QStringLiteral("config.cfg")), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Main/ssl_cert")).toString(), QStringLiteral("homebridge.crt"));
        QCOMPARE(written.value(QStringLiteral("Main/ssl_pkey")).toString(), QStringLiteral("homebridge.key"));
    }

    // A full disk keeps the pair stored before: no cut certificate or key.
    void fullDiskKeepsThePair()
    {
        SettingsProvider* p = provider(QByteArray());
        // Stores the first pair so that the failing call has something to preserve.
        QVERIFY(p->setSSLCertificate(m_cert1.toPem(), m_key1.toPem()));
        {
            // The block ends the object's life right after the failing call, before the stored
            // files are compared.
            FileSizeLimit full(512);
            QVERIFY(!p->setSSLCertificate(m_cert2.toPem(), m_key2.toPem()));
        }
        QCOMPARE(p->lastError(), QStringLiteral("Failed to store certificate"));
        // Both halves must still be the first pair: a new certificate beside the old key would no
        // longer match.
        QCOMPARE(QSslCertificate(p->getSslCertificate(), QSsl::Pem), m_cert1);
        QCOMPARE(QSslKey(p->getSslPrivateKey(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey), m_key1);
    }
};

// The generated main() makes a QCoreApplication, so no display is needed. The .moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingsProvider)
#include "tst_settingsprovider.moc"
