/*
 * Runs the Google and Yahoo contact imports against a local server and checks both the requests it
 * recorded and the text the API classes emit. An auth code goes in, a token request follows, then
 * the contacts requests, and contactsParsed() delivers the lines that parseContactsData() reads.
 * One handler serves the whole run and reads the fixture's members at each request, so a test sets
 * them first. Recorded requests pile up, so the flow tests count from the list's size at their
 * start.
 */
#include "contactsimport/contactstext.h"
#include "contactsimport/googlecontactsapi.h"
#include "contactsimport/providerkeys.h"
#include "contactsimport/yahoocontactsapi.h"
#include "database/contact.h"
#include "providerfakes.h"
#include "trywait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

namespace {
const QByteArray kFeedPath = "/m8/feeds/contacts/default/full";

// A null name part leaves its key out, while an empty one would be written. gd$name and gd$email
// are present even with nothing in them, as an empty object or array.
QJsonObject googleEntry(const QString& given, const QString& family, const QStringList& addresses)
{
    QJsonObject name;
    if (!given.isNull()) {
        name.insert(QStringLiteral("gd$givenName"), QJsonObject { { QStringLiteral("$t"), given } });
    }
    if (!family.isNull()) {
        name.insert(QStringLiteral("gd$familyName"), QJsonObject { { QStringLiteral("$t"), family } });
    }
    QJsonArray emails;
    for (const QString& address : addresses) {
        emails.append(QJsonObject { { QStringLiteral("address"), address } });
    }
    return QJsonObject { { QStringLiteral("gd$name"), name }, { QStringLiteral("gd$email"), emails } };
}

QByteArray feedPage(const QJsonArray& entries)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("feed"), QJsonObject { { QStringLiteral("entry"), entries } } } })
        .toJson(QJsonDocument::Compact);
}

// The signature as Python's hmac computes it over a base string it builds itself from the
// request as the server received it (OAuth 1.0a: sorted, encoded parameters).
QString pythonSignature(const QString& baseUrl, const QByteArray& query, const QString& consumerSecret,
    const QString& tokenSecret)
{
    // With -c, sys.argv[0] is "-c" itself, so 1:5 takes the four values. Blank values are kept
    // because they are signed too. Slashes must be quoted, and the joined parameters are encoded a
    // second time for the base string: "/" becomes "%2F", then "%252F".
    const char* script = R"(
import base64, hashlib, hmac, sys
from urllib.parse import parse_qsl, quote
url, query, consumer_secret, token_secret = sys.argv[1:5]
params = [(k, v) for k, v in parse_qsl(query, keep_blank_values=True, strict_parsing=True) if k != 'oauth_signature']
enc = lambda s: quote(s, safe='~')
normalized = '&'.join(enc(k) + '=' + enc(v) for k, v in sorted(params))
base = 'GET&' + enc(url) + '&' + enc(normalized)
key = enc(consumer_secret) + '&' + enc(token_secret)
print(base64.b64encode(hmac.new(key.encode(), base.encode(), hashlib.sha1).digest()).decode())
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(script), baseUrl, QString::fromLatin1(query), consumerSecret,
            tokenSecret });
    // A timeout or a Python error returns a text that no signature equals, so the caller's
    // comparison fails and prints the reason.
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        return QStringLiteral("python failed: ") + QString::fromLocal8Bit(python.readAllStandardError());
    }
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}
} // namespace

// Fixture for both providers. init() clears only the feed body and sets the default reply; the
// other members keep their values from one test to the next until a test assigns them.
class TstContactsProviders : public QObject
{
    Q_OBJECT

private:
    ProviderFakes m_fakes;
    int m_googleTotal = 0;
    QByteArray m_feedBody; // when set, every feed page answers this
    QByteArray m_yahooContacts;
    QByteArray m_tokenBody = R"({"access_token":"ya29.tok/en","token_type":"Bearer"})";

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps arguments as QVariants, so the pointer type of
        // QNetworkAccessManager::finished() must be registered.
        qRegisterMetaType<QNetworkReply*>();
        QVERIFY(m_fakes.start());
        // Returning true means the reply is filled in here; false leaves the request to the
        // replies set with setReply(), which is how the Yahoo token addresses are answered.
        m_fakes.server.setHandler([this](const FakeHttpServer::Request& request, FakeHttpServer::Reply* reply) {
            if (request.path == "/o/oauth2/token") {
                *reply = ProviderFakes::reply(m_tokenBody);
                return true;
            }
            if (request.path.startsWith(kFeedPath)) {
                // isNull(), not isEmpty(): the "empty body" row sets an empty but non-null array
                // and must get an empty answer, not generated entries.
                if (!m_feedBody.isNull()) {
                    *reply = ProviderFakes::reply(m_feedBody);
                    return true;
                }
                const int start = ProviderFakes::queryOf(request.path).queryItemValue(QStringLiteral("start-index")).toInt();
                QJsonArray entries;
                // Indexes count from 1 and a page holds at most 500 entries. With 1200 contacts,
                // start 1001 gives 1001 to 1200; with 500, start 501 gives none.
                for (int i = start; i < start + 500 && i <= m_googleTotal; ++i) {
                    entries.append(googleEntry(QStringLiteral("G%1").arg(i), QStringLiteral("F%1").arg(i),
                        { QStringLiteral("c%1@x.org").arg(i) }));
                }
                *reply = ProviderFakes::reply(feedPage(entries));
                return true;
            }
            if (request.path.startsWith("/v1/user/")) {
                *reply = ProviderFakes::reply(m_yahooContacts);
                return true;
            }
            return false;
        });
    }

    // Runs before each data row too, so a fixed feed body from googlePage() cannot reach another
    // test.
    void init()
    {
        m_fakes.server.setDefaultReply(ProviderFakes::reply("{}"));
        m_feedBody = QByteArray();
    }

    // The first word of a name becomes the first name and the rest the last name; the addresses
    // fill home, work and other in the order they are listed.
    void contactsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("contacts"); // "first|last|home|work|other"

        QTest::newRow("name with blanks, two addresses")
            << "Full name: Mary Ann Smith, email: m@x.org, w@x.org\r\n" << QStringList { "Mary|Ann Smith|m@x.org|w@x.org|" };
        QTest::newRow("no name") << "email: a@x.org\r\n" << QStringList { "||a@x.org||" };
        QTest::newRow("one-word name") << "Full name: Cher, email: c@x.org\r\n" << QStringList { "Cher||c@x.org||" };
        QTest::newRow("fourth address dropped")
            << "email: a@x.org, b@x.org, c@x.org, d@x.org\r\n" << QStringList { "||a@x.org|b@x.org|c@x.org" };
        // The comma does not end the name; the split at the first blank leaves it on "Smith,".
        QTest::newRow("comma inside the name")
            << "Full name: Smith, John, email: j@x.org\r\n" << QStringList { "Smith,|John|j@x.org||" };
        QTest::newRow("empty lines yield nothing")
            << "\r\n\r\nemail: a@x.org\r\n\r\nemail: b@x.org\r\n" << QStringList { "||a@x.org||", "||b@x.org||" };
        QTest::newRow("empty text") << "" << QStringList();
    }
    void contactsText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, contacts);
        QStringList described;
        const QList<Contact*> parsed = ContactsImporter::parseContactsData(text);
        for (const Contact* contact : parsed) {
            QVERIFY(contact->middleName().isEmpty());
            described << QStringList { contact->firstName(), contact->lastName(), contact->emailHome(),
                contact->emailWork(), contact->emailOther() }
                             .join(QLatin1Char('|'));
        }
        qDeleteAll(parsed);
        QCOMPARE(described, contacts);
    }

    void googleConsentAddress()
    {
        GoogleContactsApi google;
        QSignalSpy url(&google, &GoogleContactsApi::authUrl);
        google.requestAuthUrl(QString());
        QCOMPARE(url.count(), 1);
        const QString expected = QStringLiteral("https://") + m_fakes.host() + QStringLiteral("/o/oauth2/auth?client_id=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(ProviderKeys::kGoogleClientId)))
            + QStringLiteral("&response_type=code&scope=openid%20email%20https%3A%2F%2F")
            + QString::fromLatin1(QUrl::toPercentEncoding(m_fakes.host()))
            + QStringLiteral("%2Fm8%2Ffeeds&redirect_uri=urn:ietf:wg:oauth:2.0:oob&login_hint=");
        QCOMPARE(url.first().first().toString(), expected);
    }

    // 1200 contacts: pages at 1, 501 and 1001; 500: a second, empty page.
    void googlePaging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("starts");
        QTest::newRow("1200") << 1200 << QList<int> { 1, 501, 1001 };
        QTest::newRow("500") << 500 << QList<int> { 1, 501 };
        QTest::newRow("none") << 0 << QList<int> { 1 };
    }
    void googlePaging()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, starts);
        m_googleTotal = total;
        const int before = m_fakes.server.requests().size();
        GoogleContactsApi google;
        QSignalSpy parsed(&google, &GoogleContactsApi::contactsParsed);
        // A code needing form encoding.
        google.processAuthCode(QStringLiteral("4/a&b+c="));
        QVERIFY(parsed.wait(kTryWaitMs));
        QCOMPARE(parsed.count(), 1);

        const QList<FakeHttpServer::Request> requests = m_fakes.server.requests().mid(before);
        // The token request comes on top of the pages: 1200 contacts make 1 + 3 = 4. A full page
        // does not prove the end, so exactly 500 contacts cost one more request.
        QCOMPARE(requests.size(), 1 + starts.size());
        const FakeHttpServer::Request& token = requests.first();
        QCOMPARE(token.method, QByteArray("POST"));
        QCOMPARE(token.path, QByteArray("/o/oauth2/token"));
        QCOMPARE(token.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // In a form body a bare "&" would end the field and a bare "+" would be read as a blank,
        // so both have to arrive encoded.
        QCOMPARE(token.body,
            "code=4%2Fa%26b%2Bc%3D&client_id=" + QUrl::toPercentEncoding(QLatin1String(ProviderKeys::kGoogleClientId))
                + "&client_secret=" + QUrl::toPercentEncoding(QLatin1String(ProviderKeys::kGoogleClientSecret))
                + "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&grant_type=authorization_code");
        for (int i = 0; i < starts.size(); ++i) {
            const FakeHttpServer::Request& page = requests.at(i + 1);
            QCOMPARE(page.method, QByteArray("GET"));
            QCOMPARE(page.path, kFeedPath + "?alt=json&max-results=500&start-index=" + QByteArray::number(starts.at(i)));
            QCOMPARE(page.headers.value("authorization"), QByteArray("Bearer ya29.tok/en"));
            QCOMPARE(page.headers.value("gdata-version"), QByteArray("3.0"));
        }
        const QStringList lines = parsed.first().first().toString().split(QStringLiteral("\r\n"));
        // Each line ends with CR LF, so splitting gives one more, empty part: 1200 contacts give
        // 1201 parts, the last contact at index 1199. With no contacts the single part is empty.
        QCOMPARE(lines.size(), total + 1);
        QCOMPARE(lines.last(), QString());
        if (total > 0) {
            QCOMPARE(lines.first(), QStringLiteral("Full name: G1 F1, email: c1@x.org"));
            QCOMPARE(lines.at(total - 1), QStringLiteral("Full name: G%1 F%1, email: c%1@x.org").arg(total));
        }
    }

    void googlePage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // Blanks around a name part are trimmed and a missing part leaves no extra blank. An entry
        // without a name starts with "email:"; one without addresses yields no line.
        QTest::newRow("given name only, no name, three addresses, none")
            << feedPage({ googleEntry(QStringLiteral(" Ann "), QString(), { QStringLiteral("a@x.org") }),
                   googleEntry(QString(), QString(), { QStringLiteral("n@x.org") }),
                   googleEntry(QStringLiteral("Tri"), QStringLiteral("Ple"),
                       { QStringLiteral("1@x.org"), QStringLiteral("2@x.org"), QStringLiteral("3@x.org") }),
                   googleEntry(QStringLiteral("No"), QStringLiteral("Mail"), {}) })
            << "Full name: Ann, email: a@x.org\r\nemail: n@x.org\r\nFull name: Tri Ple, email: 1@x.org, 2@x.org, 3@x.org\r\n";
        // Valid JSON without entries counts as the last page: the signal comes with an empty text,
        // not with the parse error.
        QTest::newRow("error object is a short page") << QByteArray(R"({"error":{"code":401}})") << QString();
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << "Contact parse error!";
        QTest::newRow("empty body") << QByteArray("") << "Contact parse error!";
    }
    void googlePage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        m_feedBody = body;
        GoogleContactsApi google;
        QSignalSpy parsed(&google, &GoogleContactsApi::contactsParsed);
        // Emitting the API object's own signal starts the feed request at once, without a code and
        // a token reply.
        emit google.accessToken("t");
        QVERIFY(parsed.wait(kTryWaitMs));
        QCOMPARE(parsed.first().first().toString(), text);
    }

    void googleTokenReplyWithoutToken_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no token") << QByteArray(R"({"error":"invalid_grant"})");
        QTest::newRow("not JSON") << QByteArray("access_token=abc");
    }
    void googleTokenReplyWithoutToken()
    {
        QFETCH(QByteArray, body);
        m_tokenBody = body;
        GoogleContactsApi google;
        QSignalSpy token(&google, &GoogleContactsApi::accessToken);
        // No accessToken() is expected, so the test waits for the network request to end instead.
        // The manager is found as a child of the API object and has to stay one.
        QSignalSpy done(google.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
        google.processAuthCode(QStringLiteral("code"));
        QVERIFY(done.wait(kTryWaitMs));
        // Lets work queued behind finished() run, so that a late accessToken() would still be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(token.count(), 0);
        // init() does not reset this member, so a usable token is put back for whatever runs next.
        m_tokenBody = R"({"access_token":"ya29.tok/en"})";
    }

    // The whole Yahoo flow; the contacts request's signature checked by Python's hmac.
    void yahooFlow()
    {
        // John has two addresses and the later one wins; his empty middle name adds no blank, and
        // the family name comes first. The next has a middle name only, the third no name, and the
        // fourth, without an address, is left out.
        m_yahooContacts = R"({"contacts":{"contact":[
            {"fields":[{"type":"name","value":{"givenName":"John","familyName":"Smith","middleName":""}},
                       {"type":"email","value":"old@x.org"},{"type":"email","value":"john@x.org"}]},
            {"fields":[{"type":"name","value":{"middleName":"Mid"}},{"type":"email","value":"m@x.org"}]},
            {"fields":[{"type":"email","value":"plain@x.org"}]},
            {"fields":[{"type":"name","value":{"givenName":"No","familyName":"Mail"}}]}]}})";
        // The reply is form-encoded: "req%2Btok" stands for the token "req+tok", which has to be
        // encoded again in the consent address below.
        m_fakes.server.setReply("POST", "/oauth/v2/get_request_token",
            ProviderFakes::reply("oauth_token=req%2Btok&oauth_token_secret=reqsecret&oauth_expires_in=3600", "text/plain"));
        // The GUID in this reply becomes part of the contacts path. The secret "acc%26sec" means
        // "acc&sec" and has to be decoded before it is used for signing.
        m_fakes.server.setReply("POST", "/oauth/v2/get_token",
            ProviderFakes::reply("oauth_token=acc%2Ftok%2B1&oauth_token_secret=acc%26sec&oauth_session_handle=h"
                                 "&xoauth_yahoo_guid=GUID7",
                "text/plain"));
        const int before = m_fakes.server.requests().size();
        YahooContactsApi yahoo;
        QSignalSpy url(&yahoo, &YahooContactsApi::authUrl);
        QSignalSpy parsed(&yahoo, &YahooContactsApi::contactsParsed);
        yahoo.requestAuthUrl();
        QVERIFY(url.wait(kTryWaitMs));
        QCOMPARE(url.first().first().toString(),
            QStringLiteral("https://") + m_fakes.host() + QStringLiteral("/oauth/v2/request_auth?oauth_token=req%2Btok"));
        yahoo.processAuthCode(QStringLiteral("v3r"));
        // The verifier page may load twice: one token request only.
        yahoo.processAuthCode(QStringLiteral("v3r"));
        QVERIFY(parsed.wait(kTryWaitMs));
        QCOMPARE(parsed.first().first().toString(),
            QStringLiteral("Full name: Smith John, email: john@x.org\r\nFull name: Mid, email: m@x.org\r\n"
                           "email: plain@x.org\r\n"));

        const QList<FakeHttpServer::Request> requests = m_fakes.server.requests().mid(before);
        // Request token, access token, contacts: a second exchange for the repeated verifier would
        // raise the count.
        QCOMPARE(requests.size(), 3);
        const QUrlQuery first(QString::fromLatin1(requests.at(0).body));
        const QUrlQuery second(QString::fromLatin1(requests.at(1).body));
        QCOMPARE(second.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded), QStringLiteral("req+tok"));
        QCOMPARE(second.queryItemValue(QStringLiteral("oauth_verifier")), QStringLiteral("v3r"));
        // This request is signed in the PLAINTEXT way of OAuth 1.0a: the consumer secret, "&" and
        // the secret from the request-token reply, with no hash.
        QCOMPARE(second.queryItemValue(QStringLiteral("oauth_signature"), QUrl::FullyDecoded),
            QString::fromLatin1(ProviderKeys::kYahooConsumerSecret) + QStringLiteral("&reqsecret"));
        // A fresh nonce for every request.
        const QString nonce = first.queryItemValue(QStringLiteral("oauth_nonce"));
        QCOMPARE(nonce.size(), 15);
        QVERIFY(nonce != second.queryItemValue(QStringLiteral("oauth_nonce")));

        const QByteArray path = requests.at(2).path;
        QVERIFY2(path.startsWith("/v1/user/GUID7/contacts?format=json&oauth_consumer_key="), path.constData());
        const QUrlQuery query = ProviderFakes::queryOf(path);
        // The access token encoded once in the address.
        QVERIFY(path.contains("&oauth_token=acc%2Ftok%2B1&"));
        QVERIFY(query.queryItemValue(QStringLiteral("oauth_nonce")) != nonce);
        const QString signature = query.queryItemValue(QStringLiteral("oauth_signature"), QUrl::FullyDecoded);
        // Python gets the raw query and drops the signature field itself. The secret is passed
        // decoded because the script encodes it for the key, and the address goes without its
        // query because OAuth signs the two as separate parts.
        QCOMPARE(signature,
            pythonSignature(QStringLiteral("https://%1/v1/user/GUID7/contacts").arg(m_fakes.host()),
                path.mid(path.indexOf('?') + 1), QLatin1String(ProviderKeys::kYahooConsumerSecret),
                QStringLiteral("acc&sec")));
    }

    void yahooContactsNotJson()
    {
        m_fakes.server.setReply("POST", "/oauth/v2/get_token", ProviderFakes::reply("", "text/plain"));
        m_yahooContacts = "<html>oops</html>";
        YahooContactsApi yahoo;
        QSignalSpy parsed(&yahoo, &YahooContactsApi::contactsParsed);
        // A token reply without values: the contacts request still goes out.
        yahoo.processAuthCode(QStringLiteral("other"));
        QVERIFY(parsed.wait(kTryWaitMs));
        QCOMPARE(parsed.first().first().toString(), QStringLiteral("Contact parse error!"));
        // The missing GUID leaves its place in the path empty, hence the two slashes.
        QVERIFY(m_fakes.server.requests().last().path.startsWith("/v1/user//contacts?"));
    }
};

QTEST_GUILESS_MAIN(TstContactsProviders)
#include "tst_contactsproviders.moc"
