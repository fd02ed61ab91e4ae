/*
 * Checks the text that RegistryRequest builds from a request type and a map of values, without any
 * network. One table fixes the exact bytes of the request types, a second the lines for missing or
 * odd values, and a third the values that get a request refused. A request that cannot be rendered
 * shows as an empty requestString(), with hasUnsafeValue() marking a refused value. The remaining
 * tests cover copying, the masked log form and the password digest.
 */
#include "share/registry/registryconstants.h"
#include "share/registry/registryrequest.h"

#include <QtTest>

using namespace BrevantMail;
using namespace BrevantMail::RegistryConstants;

namespace {
// Lets a data row list its values inline. A key given twice keeps the later value, as
// QVariantMap::insert() replaces.
QVariantMap params(std::initializer_list<std::pair<const char*, QVariant>> list)
{
    QVariantMap map;
    for (const auto& entry : list) {
        map.insert(QLatin1String(entry.first), entry.second);
    }
    return map;
}
} // namespace

class TestRegistryRequest : public QObject
{
    Q_OBJECT

private slots:
    // Every request type with its exact bytes on the wire.
    void rendersEveryType_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("1 check relay") << 1u << params({ { kIP, "10.0.0.1" }, { kPort, 5000 } })
                                       << QByteArray("CHECK_RELAY: IP=10.0.0.1, PORT=5000\r\n");
        // The parameter order belongs to the request type: a QVariantMap sorts by key and does not
        // keep the order written here.
        QTest::newRow("2 check code") << 2u
                                      << params({ { kPort, 995 }, { kCheckingCode, "c0de" }, { kSSL, true },
                                             { kExternalIP, "1.2.3.4" } })
                                      << QByteArray("CHECK_CODE: PORT=995, CODE=c0de, SSL=true, IP=1.2.3.4\r\n");
        QTest::newRow("3 get ip") << 3u << QVariantMap() << QByteArray("GET_IP\r\n");
        // The full name is sent as Base64 with "_" for the padding: "Anna" is "QW5uYQ==" and goes
        // out as "QW5uYQ__". In the subject "=" turns into "_", so "x=y" becomes "x_y".
        QTest::newRow("4 webmail link")
            << 4u
            << params({ { kType, "1" }, { kSender, "a@b.c" }, { kRecipient, "d@e.f" }, { kFileName, "id1" },
                   { kServer, "srv" }, { kSenderFullName, "Anna" }, { kRequireAuth, true }, { kSubject, "x=y" },
                   { kIsPro, true }, { kKey, "k1" } })
            << QByteArray("SEND_WEBMAIL_WITH_URL: TYPE=1, FROM=a@b.c, TO=d@e.f, EMAIL_ID=id1, SERVER=srv, "
                          "FROM_FULL_NAME=QW5uYQ__, REQUIRE_AUTH=true, SUBJECT=x_y, PRO_USER=true, KEY=k1\r\n");
        // The password goes out as a digest, and a version that is not given is sent as 1.
        QTest::newRow("5 relay list") << 5u << params({ { kName, "hb" }, { kPassword, "secret" } })
                                      << QByteArray("HOMEBRIDGE_REQUEST_RELAY_LIST: NAME=hb, "
                                                    "PASSWORD=5eh7O2NxePetQ3QWwbrIYlD/BfK_, VERSION=1\r\n");
        QTest::newRow("6 find home bridge")
            << 6u << params({ { kName, "a@b.c" } }) << QByteArray("HOMEBRIDGE_FIND: NAME=a@b.c\r\n");
        // The data "{}" is "e30=" in Base64 and is sent as "e30_". A missing device type becomes
        // "unknown" and a missing version 0, where the relay list request uses 1.
        QTest::newRow("7 update data")
            << 7u
            << params({ { kName, "hb" }, { kPassword, "secret" }, { kIP, "1.2.3.4" }, { kData, "{}" }, { kUID, "u1" },
                   { kPort, 443 } })
            << QByteArray("HOMEBRIDGE_UPDATE_DATA: NAME=hb, PASSWORD=5eh7O2NxePetQ3QWwbrIYlD/BfK_, IP=1.2.3.4, "
                          "DATA=e30_, UID=u1, PORT=443, DEVICE_TYPE=unknown, VERSION=0\r\n");
        // The address is trimmed and put in lower case, and dots are removed before the "@" but
        // kept in the domain.
        QTest::newRow("8 user key") << 8u << params({ { kEmail, " John.Doe@Mail.Example.COM " } })
                                    << QByteArray("GET_DOMAIN_USER_INFO: EMAIL=johndoe@mail.example.com\r\n");
        QTest::newRow("9 domain info") << 9u << params({ { kDomain, "example.com" } })
                                       << QByteArray("DOMAIN_INFO: DOMAIN=example.com\r\n");
        QTest::newRow("10") << 10u << QVariantMap() << QByteArray("STAT_EXTMAIL_RECEIVED\r\n");
        QTest::newRow("11") << 11u << QVariantMap() << QByteArray("STAT_EXTMAIL_SENT\r\n");
        QTest::newRow("12") << 12u << QVariantMap() << QByteArray("STAT_VORPT_SENT\r\n");
        QTest::newRow("13") << 13u << QVariantMap() << QByteArray("STAT_VORPT_RECEIVED\r\n");
        QTest::newRow("14") << 14u << QVariantMap() << QByteArray("STAT_WEBMAIL_READ\r\n");
        QTest::newRow("15") << 15u << QVariantMap() << QByteArray("STAT_WEBMAIL_REPLIED\r\n");
        // The recipients come as a string list and are joined with ";".
        QTest::newRow("16 bulk invite") << 16u
                                        << params({ { kFrom, "a@b.c" }, { kTo, QStringList { "x@y.z", "p@q.r" } } })
                                        << QByteArray("SEND_BULK_INVITE: FROM=a@b.c, TO=x@y.z;p@q.r\r\n");
        // The inviter's name as UTF-8 bytes, one character each ("\xd0\x96" is one Cyrillic letter).
        QTest::newRow("16 bulk invite, UTF-8 bytes of the name")
            << 16u << params({ { kFrom, QString::fromLatin1("\xd0\x96 J") }, { kTo, QStringList { "x@y.z" } } })
            << QByteArray("SEND_BULK_INVITE: FROM=\xd0\x96 J, TO=x@y.z\r\n");
        // This request has no blank after the comma between its parameters.
        QTest::newRow("17 usage") << 17u << params({ { kUID, "id-1" }, { kDeviceType, "osx" } })
                                  << QByteArray("STAT_DEVICE: UID=id-1,DEVICE_TYPE=osx\r\n");
        // A character that Latin-1 has is sent as its single byte: C3 B6 in UTF-8 is F6 on the
        // wire. The euro sign in the next row has no such byte and becomes "?".
        QTest::newRow("latin-1 byte") << 6u << params({ { kName, QString::fromUtf8("j\xc3\xb6rg@b.c") } })
                                      << QByteArray("HOMEBRIDGE_FIND: NAME=j\xf6rg@b.c\r\n");
        QTest::newRow("outside latin-1") << 6u << params({ { kName, QString::fromUtf8("\xe2\x82\xac@b.c") } })
                                         << QByteArray("HOMEBRIDGE_FIND: NAME=?@b.c\r\n");
    }
    void rendersEveryType()
    {
        QFETCH(uint, type);
        QFETCH(QVariantMap, data);
        QFETCH(QByteArray, bytes);
        const RegistryRequest request(static_cast<RegistryRequestType>(type), data);
        QCOMPARE(request.requestBytes(), bytes);
        // Ties the two forms together: the bytes are the string in Latin-1 plus the line end.
        QCOMPARE(request.requestString().toLatin1() + "\r\n", bytes);
        QCOMPARE(request.requestType(), static_cast<RegistryRequestType>(type));
        // Guards against a check that is too strict: ordinary values, such as a subject with "=",
        // must still be sendable.
        QVERIFY(!request.hasUnsafeValue());
    }

    void edgeCases_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("line");

        // A find request is rendered even without its value, whereas a relay check without a port,
        // further down, gives no line at all.
        QTest::newRow("find without name") << 6u << QVariantMap() << "HOMEBRIDGE_FIND: NAME=";
        QTest::newRow("usage without values") << 17u << QVariantMap() << "STAT_DEVICE: UID=,DEVICE_TYPE=";
        // 0 and 18 lie just outside the types that have a line, and values in the map do not
        // change that.
        QTest::newRow("default type") << 0u << params({ { kName, "a" } }) << "";
        QTest::newRow("type 18") << 18u << QVariantMap() << "";
        // Without an "@" the text serves as both halves: "A.B" gives "ab" before the "@", with the
        // dot removed, and "a.b" after it.
        QTest::newRow("key: no @") << 8u << params({ { kEmail, "A.B" } }) << "GET_DOMAIN_USER_INFO: EMAIL=ab@a.b";
        // The part before the first "@" and the part after the last one are used; the "x" between
        // them is dropped.
        QTest::newRow("key: two @") << 8u << params({ { kEmail, "a.b@x@c.d" } })
                                    << "GET_DOMAIN_USER_INFO: EMAIL=ab@c.d";
        // Each half is trimmed by itself, and the two blanks between "a" and "b" shrink to one.
        QTest::newRow("key: inner blank kept")
            << 8u << params({ { kEmail, "  a  b @ c.d " } }) << "GET_DOMAIN_USER_INFO: EMAIL=a b@c.d";
        QTest::newRow("key: empty") << 8u << params({ { kEmail, "" } }) << "";
        // A recipient list that joins to nothing gives no request. In the next row the empty entry
        // stays visible as a leading ";".
        QTest::newRow("invite: one empty") << 16u << params({ { kFrom, "a@b.c" }, { kTo, QStringList { "" } } }) << "";
        QTest::newRow("invite: leading empty")
            << 16u << params({ { kFrom, "a@b.c" }, { kTo, QStringList { "", "x@y.z" } } })
            << "SEND_BULK_INVITE: FROM=a@b.c, TO=;x@y.z";
        // A plain string is not taken for a list with one address.
        QTest::newRow("invite: text not list") << 16u << params({ { kFrom, "a@b.c" }, { kTo, "x@y.z" } }) << "";
        // A missing IP drops out together with its name, while in the next row a missing SSL is
        // written as false.
        QTest::newRow("code without ip") << 2u << params({ { kPort, 1 }, { kCheckingCode, "c" }, { kSSL, true } })
                                         << "CHECK_CODE: PORT=1, CODE=c, SSL=true";
        QTest::newRow("code without ssl")
            << 2u << params({ { kPort, 1 }, { kCheckingCode, "c" } }) << "CHECK_CODE: PORT=1, CODE=c, SSL=false";
        // An empty password stops the request; no digest of an empty text is sent.
        QTest::newRow("relay list: empty password")
            << 5u << params({ { kName, "hb" }, { kPassword, "" }, { kVersion, 2 } }) << "";
        // Here the password key is absent from the map, not set to an empty string as in the relay
        // list row.
        QTest::newRow("update: empty password")
            << 7u << params({ { kName, "hb" }, { kIP, "1" }, { kData, "d" }, { kPort, 1 } }) << "";
        QTest::newRow("relay list: version")
            << 5u << params({ { kName, "hb" }, { kPassword, "secret" }, { kVersion, 2 } })
            << "HOMEBRIDGE_REQUEST_RELAY_LIST: NAME=hb, "
               "PASSWORD=5eh7O2NxePetQ3QWwbrIYlD/BfK_, VERSION=2";
        // These four fields are enough; the optional ones vanish with their names. The next row
        // lacks one of the four and gives no line.
        QTest::newRow("webmail: required only")
            << 4u << params({ { kType, "2" }, { kSender, "a" }, { kRecipient, "b" }, { kFileName, "f" } })
            << "SEND_WEBMAIL_WITH_URL: TYPE=2, FROM=a, TO=b, EMAIL_ID=f";
        QTest::newRow("webmail: missing file name")
            << 4u << params({ { kType, "2" }, { kSender, "a" }, { kRecipient, "b" } }) << "";
        // Server and subject are reduced to ASCII, so an "é" becomes "?", although a find request
        // sends such a letter as its Latin-1 byte.
        QTest::newRow("webmail: non-ascii subject and server")
            << 4u
            << params({ { kType, "2" }, { kSender, "a" }, { kRecipient, "b" }, { kFileName, "f" },
                   { kServer, QString::fromUtf8("h\xc3\xa9") }, { kSubject, QString::fromUtf8("caf\xc3\xa9") } })
            << "SEND_WEBMAIL_WITH_URL: TYPE=2, FROM=a, TO=b, EMAIL_ID=f, SERVER=h?, SUBJECT=caf?";
        QTest::newRow("check relay: missing port") << 1u << params({ { kIP, "1.2.3.4" } }) << "";
        QTest::newRow("domain info: empty") << 9u << QVariantMap() << "";
    }
    void edgeCases()
    {
        QFETCH(uint, type);
        QFETCH(QVariantMap, data);
        QFETCH(QString, line);
        const RegistryRequest request(static_cast<RegistryRequestType>(type), data);
        QCOMPARE(request.requestString(), line);
    }

    void defaultRequestIsEmpty()
    {
        const RegistryRequest request;
        QCOMPARE(request.requestType(), RequestNone);
        QVERIFY(request.requestString().isEmpty());
        // The line end is added even to an empty line, so non-empty bytes do not show that a
        // request can be sent; requestString() does.
        QCOMPARE(request.requestBytes(), QByteArray("\r\n"));
        const RegistryRequest copy = RegistryRequest(RequestFindHomeBridge, params({ { kName, "x@y.z" } }));
        // Assigning over a default request must bring along the type as well as the data, since
        // the line depends on both.
        RegistryRequest assigned;
        assigned = copy;
        QCOMPARE(assigned.requestString(), QStringLiteral("HOMEBRIDGE_FIND: NAME=x@y.z"));
        QCOMPARE(assigned.data().toMap().value(QLatin1String(kName)).toString(), QStringLiteral("x@y.z"));
    }

    // A value that could add a parameter or a second command makes the request unusable.
    void unsafeValuesAreRefused_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QVariantMap>("data");

        QTest::newRow("CRLF in address") << 6u << params({ { kName, "a@b.c\r\nGET_IP" } });
        // A single LF is refused like the full CRLF.
        QTest::newRow("LF in address") << 6u << params({ { kName, "a@b.c\nx" } });
        QTest::newRow("KEY in address") << 6u << params({ { kName, "a@b.c, KEY=x" } });
        QTest::newRow("tab in key lookup") << 8u << params({ { kEmail, "a\t@b.c" } });
        // The length is passed because QLatin1String would otherwise end at the NUL, and the value
        // would be a harmless "a".
        QTest::newRow("NUL in domain") << 9u << params({ { kDomain, QString(QLatin1String("a\0b", 3)) } });
        // The usage request separates its parameters with a bare comma, so a comma without a blank
        // is already enough to add one.
        QTest::newRow("comma in usage id") << 17u << params({ { kUID, "u,DEVICE_TYPE=x" } });
        // ";" separates the recipients, so this one entry would be read as two addresses.
        QTest::newRow("separator in invite")
            << 16u << params({ { kFrom, "a@b.c" }, { kTo, QStringList { "x@y.z;q@r.s" } } });
        QTest::newRow("comma in invite sender")
            << 16u << params({ { kFrom, "a@b.c, TO=z" }, { kTo, QStringList { "x" } } });
        QTest::newRow("LF in invite sender")
            << 16u << params({ { kFrom, "Ann\nGET_IP" }, { kTo, QStringList { "x@y.z" } } });
        QTest::newRow("comma in subject") << 4u
                                          << params({ { kType, "2" }, { kSender, "a" }, { kRecipient, "b" },
                                                 { kFileName, "f" }, { kSubject, "a, KEY=b" } });
    }
    void unsafeValuesAreRefused()
    {
        QFETCH(uint, type);
        QFETCH(QVariantMap, data);
        const RegistryRequest request(static_cast<RegistryRequestType>(type), data);
        QVERIFY(request.hasUnsafeValue());
        // A refused value leaves the request line and the log line empty, so it shows up in
        // neither.
        QVERIFY(request.requestString().isEmpty());
        QVERIFY(request.logString().isEmpty());
    }

    void logLineMasksSecrets()
    {
        const RegistryRequest relayList(RequestRelayList, params({ { kName, "hb" }, { kPassword, "secret" } }));
        // Even the digest that goes on the wire in place of the password is masked in the log.
        QCOMPARE(
            relayList.logString(), QStringLiteral("HOMEBRIDGE_REQUEST_RELAY_LIST: NAME=hb, PASSWORD=***, VERSION=1"));
        const RegistryRequest link(RequestSendWebMailWithUrl,
            params({ { kType, "1" }, { kSender, "a" }, { kRecipient, "b" }, { kFileName, "f" },
                { kKey, "message-key" } }));
        // Makes sure the key is in the request to begin with; otherwise its absence from the log
        // line would prove nothing.
        QVERIFY(link.requestString().endsWith(QLatin1String("KEY=message-key")));
        QVERIFY(!link.logString().contains(QLatin1String("message-key")));
        const RegistryRequest find(RequestFindHomeBridge, params({ { kName, "a@b.c" } }));
        // With nothing to mask, the log line is the request line unchanged.
        QCOMPARE(find.logString(), find.requestString());
    }

    void passwordDigestShape()
    {
        for (const QString& password : { QStringLiteral("x"), QStringLiteral("a much longer pass phrase") }) {
            const QString digest = RegistryRequest::passwordDigest(password);
            // Base64 makes 28 characters of 20 bytes, the last of them padding, so the size does
            // not depend on the password's length. The padding is written "_", which keeps "="
            // free to separate names from values.
            QCOMPARE(digest.size(), 28);
            QVERIFY(digest.endsWith(QLatin1Char('_')));
            QVERIFY(!digest.contains(QLatin1Char('=')));
        }
    }
};

QTEST_APPLESS_MAIN(TestRegistryRequest)
#include "tst_registryrequest.moc"
