/*
 * Drives MultipartForm against an HTTP server living in the test process and checks both ends of
 * the exchange: the request bytes the server recorded, and the signals, error codes and response
 * text the form reports. Tests share only m_server, which init() renews and which answers 200 with
 * "stored" until a test sets another reply, silence or TLS before sending. Spies are attached
 * before send(), because a failure can be signalled before send() returns. Outcomes that need the
 * network are awaited with the QTRY macros, which keep the event loop turning.
 */
#include "share/tools/multipartform.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "testpki.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"

namespace {
// Writes the file into `dir` and returns its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    // Two arguments pick a different overload, one taking a path and the bytes, so this is no
    // recursion. A failed write gives a null path.
    return writeFile(path, content) ? path : QString();
}

FakeHttpServer::Reply reply(int status, const QByteArray& body = QByteArray())
{
    FakeHttpServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}
} // namespace

class TestMultipartForm : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row, so the count of recorded
    // requests starts from zero every time.
    void init()
    {
        m_server = new FakeHttpServer(this);
        QVERIFY(m_server->start());
        m_server->setDefaultReply(reply(200, "stored"));
    }
    // The parent would delete the server only when the whole test object goes away; deleting it
    // here keeps one server alive at a time.
    void cleanup() { delete m_server; }

    void fieldsThenFilesInOrder()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("key.pem"), "FILEDATA");
        MultipartForm form;
        form.addAttribute(QStringLiteral("first"), QStringLiteral("one"));
        form.addAttribute(QStringLiteral("second"), QStringLiteral("zwei \u00e4"));
        // The last argument decides whether the file is removed after sending: false here, so it
        // must still exist at the end; removeAfterSendAndCancel() passes true.
        form.addFile(QStringLiteral("upload"), path, QStringLiteral("application/x-pem-file"), false);
        QSignalSpy success(&form, &MultipartForm::success);
        form.send(m_server->baseUrl() + QStringLiteral("/microadmin/key"), MultipartForm::Put, QString(), QString());
        QTRY_COMPARE(success.count(), 1);

        QCOMPARE(m_server->requests().size(), 1);
        const FakeHttpServer::Request& request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.path, QByteArray("/microadmin/key"));
        // The form picks the boundary itself, so only the start of the header can be compared.
        QVERIFY(request.headers.value("content-type").startsWith("multipart/form-data; boundary="));
        const QByteArray& body = request.body;
        const int first = body.indexOf("Content-Disposition: form-data; name=\"first\"\r\n\r\none\r\n");
        // Field values travel as UTF-8: the umlaut is the two bytes C3 A4 in the body.
        const int second = body.indexOf(QStringLiteral("form-data; name=\"second\"\r\n\r\nzwei \u00e4\r\n").toUtf8());
        // The file part names only the last component of the path, not the temporary directory it
        // was read from.
        const int file = body.indexOf("Content-Type: application/x-pem-file\r\nContent-Disposition: form-data; "
                                      "name=\"upload\"; filename=\"key.pem\"\r\n\r\nFILEDATA\r\n");
        // indexOf() gives -1 for a missing part, so the rising offsets prove presence as well as
        // order: a missing second part would be -1 and could not exceed first.
        QVERIFY(first >= 0);
        QVERIFY(second > first);
        QVERIFY(file > second);
        QVERIFY(QFile::exists(path));
        QCOMPARE(form.response(), QStringLiteral("stored"));
        QCOMPARE(form.errorCode(), MultipartForm::FormNoError);
    }

    void authorizationHeader_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("header");
        // A password without a user must not produce a header; the absent header is expected to
        // read as an empty array.
        QTest::newRow("no user, no header") << QString() << QStringLiteral("secret") << QByteArray();
        QTest::newRow("basic") << QStringLiteral("alice@mail.example") << QStringLiteral("pa:ss")
                               << QByteArray("Basic ") + QByteArray("alice@mail.example:pa:ss").toBase64();
    }
    void authorizationHeader()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, header);
        MultipartForm form;
        form.addAttribute(QStringLiteral("a"), QStringLiteral("b"));
        QSignalSpy success(&form, &MultipartForm::success);
        form.send(m_server->baseUrl() + QStringLiteral("/x"), MultipartForm::Post, user, password);
        QTRY_COMPARE(success.count(), 1);
        QCOMPARE(m_server->requests().first().method, QByteArray("POST"));
        QCOMPARE(m_server->requests().first().headers.value("authorization"), header);
    }

    void statusDecidesOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("200") << 200 << int(MultipartForm::FormNoError) << QString();
        QTest::newRow("204") << 204 << int(MultipartForm::FormNoError) << QString();
        // 299 and 300 pin the upper edge of the accepted range: the first still succeeds, the
        // second is refused by its status.
        QTest::newRow("299") << 299 << int(MultipartForm::FormNoError) << QString();
        QTest::newRow("300") << 300 << int(MultipartForm::FormHttpStatusError)
                             << QStringLiteral("HTTP Status code: 300");
        // Qt itself turns 404 into a reply error, so the form reports FormNetworkError with
        // ContentNotFoundError behind it, not FormHttpStatusError.
        QTest::newRow("404 is a network error") << 404 << int(MultipartForm::FormNetworkError) << QString();
    }
    void statusDecidesOutcome()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, text);
        m_server->setDefaultReply(reply(status));
        MultipartForm form;
        form.addAttribute(QStringLiteral("a"), QStringLiteral("b"));
        QSignalSpy success(&form, &MultipartForm::success);
        QSignalSpy fail(&form, &MultipartForm::fail);
        form.send(m_server->baseUrl(), MultipartForm::Post, QString(), QString());
        // Waiting for the sum ends on whichever signal comes first, so a wrong outcome shows in
        // the next comparison and not as a timeout.
        QTRY_COMPARE(success.count() + fail.count(), 1);
        QCOMPARE(success.count(), code == MultipartForm::FormNoError ? 1 : 0);
        QCOMPARE(int(form.errorCode()), code);
        // An empty text means the row makes no claim about errorString().
        if (!text.isEmpty()) {
            QCOMPARE(form.errorString(), text);
        }
        if (code == MultipartForm::FormNetworkError) {
            QCOMPARE(form.networkErrorCode(), QNetworkReply::ContentNotFoundError);
        }
    }

    void authenticationDemandFails()
    {
        FakeHttpServer::Reply demand = reply(401);
        // The challenge header makes the 401 a demand for credentials, which Qt's network manager
        // answers by asking for them. The form must end there with its own error code and not keep
        // retrying the same password.
        demand.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"admin\"")));
        m_server->setDefaultReply(demand);
        MultipartForm form;
        form.addAttribute(QStringLiteral("a"), QStringLiteral("b"));
        QSignalSpy fail(&form, &MultipartForm::fail);
        form.send(m_server->baseUrl(), MultipartForm::Put, QStringLiteral("u"), QStringLiteral("wrong"));
        QTRY_COMPARE(fail.count(), 1);
        QCOMPARE(form.errorCode(), MultipartForm::FormAuthRequired);
        QCOMPARE(form.errorString(), QStringLiteral("Authentification failed"));
    }

    void missingFileFailsThenRecovers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("later.zip"));
        MultipartForm form;
        form.addFile(QStringLiteral("zip"), path, QStringLiteral("application/zip"), false);
        QSignalSpy success(&form, &MultipartForm::success);
        QSignalSpy fail(&form, &MultipartForm::fail);
        form.send(m_server->baseUrl(), MultipartForm::Post, QString(), QString());
        // A plain QCOMPARE suffices, as the missing file is noticed inside send() and fail is
        // emitted before it returns.
        QCOMPARE(fail.count(), 1);
        QCOMPARE(form.errorCode(), MultipartForm::FormFileNotFound);
        QCOMPARE(form.errorString(), QStringLiteral("The file %1 not found!").arg(path));

        // The same form is used again without adding the file anew: a failed send() keeps its
        // entries and looks for the file afresh the next time.
        writeFile(dir, QStringLiteral("later.zip"), "zip");
        form.send(m_server->baseUrl(), MultipartForm::Post, QString(), QString());
        QTRY_COMPARE(success.count(), 1);
        // One request in total shows that the failed attempt never reached the server.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void secondSendWhileRunningIsRefused()
    {
        MultipartForm form;
        form.addAttribute(QStringLiteral("a"), QStringLiteral("b"));
        QSignalSpy success(&form, &MultipartForm::success);
        QSignalSpy fail(&form, &MultipartForm::fail);
        form.send(m_server->baseUrl() + QStringLiteral("/first"), MultipartForm::Post, QString(), QString());
        form.send(m_server->baseUrl() + QStringLiteral("/second"), MultipartForm::Post, QString(), QString());
        // A refused send() still changes what url() reports, while the running upload keeps its
        // own target, /first.
        QCOMPARE(form.url(), m_server->baseUrl() + QStringLiteral("/second"));
        QTRY_COMPARE(success.count(), 1);
        // The refusal is silent: fail here would look like the end of the upload still in
        // progress.
        QCOMPARE(fail.count(), 0);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, QByteArray("/first"));
    }

    void clearWhileRunningKeepsFiles()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("copy.kst"), "keystore");
        MultipartForm form;
        form.addFile(QStringLiteral("file"), path, QStringLiteral("application/octet-stream"), true);
        QSignalSpy success(&form, &MultipartForm::success);
        form.send(m_server->baseUrl(), MultipartForm::Put, QString(), QString());
        // Clearing empties the form at once but does not stop the upload. The file was added with
        // removal on, yet it has to survive, because clear() came before the upload finished.
        form.clear();
        QVERIFY(form.isEmpty());
        QTRY_COMPARE(success.count(), 1);
        QVERIFY(QFile::exists(path));
        QCOMPARE(form.response(), QStringLiteral("stored"));
    }

    void removeAfterSendAndCancel()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("report.zip"), "zip");
        // A silent server takes the request and never answers, which keeps the upload pending
        // until cancel() is called.
        m_server->setSilent(true);
        MultipartForm form;
        form.addFile(QStringLiteral("file"), path, QStringLiteral("application/zip"), true);
        QSignalSpy success(&form, &MultipartForm::success);
        QSignalSpy fail(&form, &MultipartForm::fail);
        QSignalSpy received(m_server, &FakeHttpServer::requestReceived);
        form.send(m_server->baseUrl(), MultipartForm::Post, QString(), QString());
        // Cancelling only after the request has arrived makes sure a running transfer is
        // interrupted, not one that has yet to start.
        QTRY_COMPARE(received.count(), 1);
        form.cancel();
        QTRY_VERIFY(!QFile::exists(path));
        // Delivers signals still waiting in the queue, so a late success or fail would be counted
        // below.
        QCoreApplication::processEvents();
        QCOMPARE(success.count(), 0);
        QCOMPARE(fail.count(), 0);
    }

    void tlsTrust_data()
    {
        QTest::addColumn<int>("mode"); // 0 ignore errors, 1 verify with the test CA, 2 verify with no trusted CA
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("errors ignored by default") << 0 << true;
        QTest::newRow("verified against its CA") << 1 << true;
        QTest::newRow("untrusted certificate refused") << 2 << false;
    }
    void tlsTrust()
    {
        QFETCH(int, mode);
        QFETCH(bool, succeeds);
        // Function statics are built on first use and shared by all rows, so keys and certificates
        // are generated once. The CA comes first because the server certificate is signed with it.
        static const TestPki::Identity ca = TestPki::makeCa(QStringLiteral("Test CA"));
        // Verification also compares the certificate's names with the host being connected to,
        // hence the loopback address as its name.
        static const TestPki::Identity server
            = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), { QStringLiteral("127.0.0.1") }, &ca);
        m_server->setTls(server.certificate, server.key);
        MultipartForm form;
        // Mode 0 leaves setPeerVerification() uncalled and so tests the form's default, which
        // accepts this certificate although no configured CA vouches for it.
        if (mode > 0) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            // Replaces the whole CA list, system certificates included, so the result does not
            // depend on the machine. With the empty list of mode 2 no chain can be verified.
            configuration.setCaCertificates(
                mode == 1 ? QList<QSslCertificate> { ca.certificate } : QList<QSslCertificate> {});
            form.setPeerVerification(configuration);
        }
        form.addAttribute(QStringLiteral("a"), QStringLiteral("b"));
        QSignalSpy success(&form, &MultipartForm::success);
        QSignalSpy fail(&form, &MultipartForm::fail);
        form.send(m_server->baseUrl(), MultipartForm::Put, QStringLiteral("user"), QStringLiteral("secret"));
        QTRY_COMPARE(success.count() + fail.count(), 1);
        QCOMPARE(success.count(), succeeds ? 1 : 0);
        // A refused peer never sees the request, so never the credentials.
        QCOMPARE(m_server->requests().size(), succeeds ? 1 : 0);
        if (!succeeds) {
            QCOMPARE(form.errorCode(), MultipartForm::FormNetworkError);
        }
    }

private:
    FakeHttpServer* m_server = nullptr;
};

// Sockets and timers need an application object with an event loop, but no window system is
// required.
QTEST_GUILESS_MAIN(TestMultipartForm)
#include "tst_multipartform.moc"
