/*
 * Answers the administration requests through a FakeHttpServer whose handler is the handle method
 * here. The server checks the Basic credentials first, then handle tries a queued reply for the
 * path, then the three built-in operations. What it turns down falls to the server's scripted
 * replies and at last to the 404 set in the constructor. An uploaded keystore stays in memory and
 * is what a later download returns.
 */
#include "fakeadminendpoint.h"

namespace {
const char kAccepted[] = "{ \"code\" : 200, \"status\" : \"OK\" }";

FakeHttpServer::Reply makeReply(int status, const QByteArray& body)
{
    FakeHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}
} // namespace

FakeAdminEndpoint::FakeAdminEndpoint(const QByteArray& user, const QByteArray& password, QObject* parent)
    : QObject(parent)
{
    m_server.setBasicAuth(user, password);
    m_server.setDefaultReply(makeReply(404, "not found"));
    m_server.setHandler([this](const FakeHttpServer::Request& request, FakeHttpServer::Reply* reply) {
        return handle(request, reply);
    });
}

// Made once per test process: key generation is the slow part of a start.
static QPair<TestPki::Identity, TestPki::Identity> madeIdentities(const QString& caName)
{
    const TestPki::Identity ca = TestPki::makeCa(caName);
    const TestPki::Identity leaf
        = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), { QStringLiteral("127.0.0.1") }, &ca);
    return qMakePair(ca, leaf);
}

bool FakeAdminEndpoint::start()
{
    // The static pair is made on the first start and shared by later instances. Starting again
    // puts this certificate back, so useForeignCertificate must come after start.
    static const auto identities = madeIdentities(QStringLiteral("Admin Test CA"));
    m_ca = identities.first;
    m_server.setTls(identities.second.certificate, identities.second.key);
    return m_server.start();
}

void FakeAdminEndpoint::useForeignCertificate()
{
    // m_ca stays as it was, so caCertificate still returns the endpoint's own CA, to which this
    // leaf does not chain.
    static const auto identities = madeIdentities(QStringLiteral("Foreign CA"));
    m_server.setTls(identities.second.certificate, identities.second.key);
}

void FakeAdminEndpoint::queueReply(const QByteArray& path, int status, const QByteArray& body)
{
    m_queued[path].append(makeReply(status, body));
}

int FakeAdminEndpoint::requestCount(const QByteArray& path) const
{
    int count = 0;
    for (const FakeHttpServer::Request& request : m_server.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

QByteArray FakeAdminEndpoint::formPart(const QByteArray& body, const QByteArray& name)
{
    // The content runs from after the blank line to the next boundary: with the blank line at 10
    // and the boundary's line break at 17, mid(14, 3) returns three bytes.
    const int disposition = body.indexOf("name=\"" + name + "\"");
    if (disposition < 0) {
        return QByteArray();
    }
    const int start = body.indexOf("\r\n\r\n", disposition);
    const int end = body.indexOf("\r\n--", start);
    return start < 0 || end < 0 ? QByteArray() : body.mid(start + 4, end - start - 4);
}

bool FakeAdminEndpoint::handle(const FakeHttpServer::Request& request, FakeHttpServer::Reply* reply)
{
    QList<FakeHttpServer::Reply>& queued = m_queued[request.path];
    if (!queued.isEmpty()) {
        *reply = queued.takeFirst();
        return true;
    }
    if (request.method == "PUT" && request.path == kPublicKeyPath) {
        // The key arrives as base64 with '_' for the padding, so "QQ__" becomes "QQ==" and decodes
        // to "A".
        m_publishedKeys.append(QByteArray::fromBase64(formPart(request.body, "key").replace('_', '=')));
        *reply = makeReply(200, kAccepted);
        return true;
    }
    if (request.method == "PUT" && request.path == kUploadKeystorePath) {
        m_storedKeystore = formPart(request.body, "keystore");
        *reply = makeReply(200, kAccepted);
        return true;
    }
    if (request.method == "GET" && request.path == kGetKeystorePath) {
        *reply = makeReply(200,
            m_storedKeystore.isEmpty() ? QByteArray("{ \"error\" : \"No keystore\" }")
                                       : "{ \"keystore\" : \"" + m_storedKeystore + "\" }");
        return true;
    }
    return false;
}
