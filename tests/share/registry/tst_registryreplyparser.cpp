/*
 * Hands reply lines as plain text to the static functions of RegistryReplyParser and checks the
 * values taken from them, with no network or event loop. Find replies go through parse() and come
 * back as a map in which a missing field has no entry; the domain key, IP address, domain
 * information and relay list have functions of their own. Encoded values travel as Base64 with "_"
 * in place of the padding "=", and the tests build them the same way.
 */
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"

#include <QtTest>

using namespace BrevantMail;
using namespace BrevantMail::RegistryConstants;

namespace {
// 6 is the type of a find request, the one whose reply parse() turns into fields in these tests.
QVariantMap parseFind(const QString& text)
{
    return RegistryReplyParser::parse(6, text).toMap();
}
} // namespace

class TestRegistryReplyParser : public QObject
{
    Q_OBJECT

private slots:
    void parsesFindReply()
    {
        // Base64 of the description holds "/" and "+" and ends in underscore padding.
        const QByteArray description = "{\"Info\":{\"Host\":\"h\"}}\xff\xfe\xfd?";
        // The JSON part is 21 bytes, a multiple of 3, so the rest starts a new Base64 group: FF FE
        // FD becomes "//79" and "?" becomes "Pw==", sent as "Pw__".
        QString data = QString::fromLatin1(description.toBase64()).replace(QLatin1Char('='), QLatin1Char('_'));
        QVERIFY(data.contains(QLatin1Char('/')) && data.endsWith(QLatin1Char('_')));
        // The first name has a comma inside: a parser that stopped at the first comma would return
        // "Anne" alone.
        const QString text = QStringLiteral("OK: IP=10.1.2.3, PORT=4443, DATA=%1, FIRST_NAME=Anne, Marie, "
                                            "LAST_NAME=O'Neil-Smith, LAPSED=120, DEVICE_TYPE=PRO, HIPAA=TRUE\r\n")
                                 .arg(data);
        const QVariantMap fields = parseFind(text);
        QCOMPARE(fields.value(kIP).toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(fields.value(kPort).toUInt(), 4443u);
        QCOMPARE(fields.value(kData).toByteArray(), description);
        QCOMPARE(fields.value(kFirstName).toString(), QStringLiteral("Anne, Marie"));
        QCOMPARE(fields.value(kLastName).toString(), QStringLiteral("O'Neil-Smith"));
        QCOMPARE(fields.value(kLapsed).toInt(), 120);
        // The values PRO and TRUE come back in lower case.
        QCOMPARE(fields.value(kDeviceType).toString(), QStringLiteral("pro"));
        QCOMPARE(fields.value(kHipaa).toString(), QStringLiteral("true"));
    }

    void fieldCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value"); // invalid: the field is absent

        // A valid but empty value: the field is there. In the next row no comma follows the name,
        // and the field is left out.
        QTest::newRow("empty first name") << "FIRST_NAME=, LAST_NAME=X," << kFirstName << QVariant(QString());
        QTest::newRow("first name at end") << "OK LAST_NAME=X, FIRST_NAME=Ann" << kFirstName << QVariant();
        QTest::newRow("unicode name") << QString::fromUtf8("FIRST_NAME=J\xc3\xb6rg \xd0\x98\xd0\xb2,") << kFirstName
                                      << QVariant(QString::fromUtf8("J\xc3\xb6rg \xd0\x98\xd0\xb2"));
        QTest::newRow("device type key in lower case")
            << "device_type=Android" << kDeviceType << QVariant(QStringLiteral("android"));
        // A value other than true or false leaves the field out; the case of the letters does not
        // matter.
        QTest::newRow("hipaa other value") << "HIPAA=yes" << kHipaa << QVariant();
        QTest::newRow("hipaa mixed case") << "hipaa=False" << kHipaa << QVariant(QStringLiteral("false"));
        // The search also matches the end of "EXTERNAL_IP=", so that address wins over the later
        // IP field.
        QTest::newRow("first IP= counts")
            << "EXTERNAL_IP=5.6.7.8, IP=1.2.3.4" << kIP << QVariant(QStringLiteral("5.6.7.8"));
        // 99999999999 does not fit in 32 bits. The field stays in the map with the value 0, unlike
        // a missing one.
        QTest::newRow("port out of range") << "PORT=99999999999" << kPort << QVariant(0u);
        QTest::newRow("lapsed out of range") << "LAPSED=99999999999" << kLapsed << QVariant(0);
        QTest::newRow("no data") << "OK" << kData << QVariant();
    }
    void fieldCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const QVariantMap fields = parseFind(text);
        // Presence is checked by itself, since an empty value and a missing field look alike once
        // turned into text.
        QCOMPARE(fields.contains(field), value.isValid());
        if (value.isValid()) {
            QCOMPARE(fields.value(field), value);
        }
    }

    void otherTypesGiveEmptyMap()
    {
        for (uint type : { 0u, 1u, 5u, 7u, 8u, 17u }) {
            const QVariant result = RegistryReplyParser::parse(type, QStringLiteral("OK: IP=1.2.3.4, PORT=1"));
            QVERIFY(result.toMap().isEmpty());
            // toMap() gives an empty map for an invalid QVariant too, so the type is checked as
            // well.
            QCOMPARE(result.userType(), int(QMetaType::QVariantMap));
        }
    }

    void domainUserKeyIpAndInfo()
    {
        const QByteArray key = "-----BEGIN PUBLIC KEY-----\nMIIB+/==\n-----END PUBLIC KEY-----\n";
        const QString encoded = QString::fromLatin1(key.toBase64()).replace(QLatin1Char('='), QLatin1Char('_'));
        QCOMPARE(RegistryReplyParser::getDomainUserKey(QStringLiteral("OK: KEY=%1\r\n").arg(encoded)), key);
        // Empty input and a reply without the KEY field both give an empty result.
        QVERIFY(RegistryReplyParser::getDomainUserKey(QString()).isEmpty());
        QVERIFY(RegistryReplyParser::getDomainUserKey(QStringLiteral("OK")).isEmpty());

        QCOMPARE(RegistryReplyParser::getIP(QStringLiteral("OK IP=9.8.7.6")), QStringLiteral("9.8.7.6"));
        QVERIFY(RegistryReplyParser::getIP(QString()).isEmpty());
        QVERIFY(RegistryReplyParser::getIP(QStringLiteral("IP=")).isEmpty());

        // The decoded text ends at the first NUL, so "tail" is dropped.
        const QByteArray info = QByteArray("caf\xc3\xa9") + '\0' + "tail";
        const QString data = QString::fromLatin1(info.toBase64()).replace(QLatin1Char('='), QLatin1Char('_'));
        QCOMPARE(RegistryReplyParser::getDomainInfo(QStringLiteral("DATA=") + data), QString::fromUtf8("caf\xc3\xa9"));
    }

    void relayList()
    {
        QList<RelayParameters> relays;
        // The return value tells whether the list holds relays after the call; an entry with no
        // fields adds none.
        QVERIFY(!RegistryReplyParser::createRelayList(QStringLiteral(";"), &relays));
        // Two of the five filled entries are kept. The second has no port, the third has a
        // capacity of 0, and the fourth has a port above 65535. Blanks around "=" and a missing
        // blank after a comma do no harm, and the empty entry is skipped.
        const QString text = QStringLiteral("IP = 1.1.1.1, PORT=7000, CAPACITY=10, COUNTRY_CODE=de;"
                                            "IP=2.2.2.2, CAPACITY=5;"
                                            "IP=3.3.3.3, PORT=7001, CAPACITY=0;"
                                            "IP=4.4.4.4, PORT=70000, CAPACITY=3;"
                                            ";IP=5.5.5.5,PORT=7002,CAPACITY=99999999999");
        QVERIFY(RegistryReplyParser::createRelayList(text, &relays));
        QCOMPARE(relays.size(), 2);
        QCOMPARE(relays.at(0).ip, QStringLiteral("1.1.1.1"));
        QCOMPARE(relays.at(0).port, quint16(7000));
        QCOMPARE(relays.at(0).capacity, qint64(10));
        QCOMPARE(relays.at(0).countryCode, QStringLiteral("de"));
        QCOMPARE(relays.at(1).ip, QStringLiteral("5.5.5.5"));
        // Beyond 32 bits, so the capacity has to stay a qint64 all the way.
        QCOMPARE(relays.at(1).capacity, qint64(99999999999));
        // The list is not cleared: a list that held relays stays true.
        QVERIFY(RegistryReplyParser::createRelayList(QString(), &relays));
    }
};

QTEST_APPLESS_MAIN(TestRegistryReplyParser)
#include "tst_registryreplyparser.moc"
