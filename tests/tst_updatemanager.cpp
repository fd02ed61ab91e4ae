/*
 * Checks the update check from the request to the start of the updater, with a local HTTPS server,
 * a responder in place of the message box and a stub updater that writes its arguments to a file.
 * An https address in the answer leads to a question, and Yes starts the updater with that
 * address. Name, version, CA, responder and URL must be set before the first
 * UpdateManager::instance(), because creating it already starts a check. The questions, the answer
 * and the argument file are shared between tests, and init() resets them.
 */
#include "trywait.h"
#include "updatemanager.h"

#include "fakehttpserver.h"
#include "share/tools/controls/dialogseam.h"
#include "testpki.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QtTest>

namespace {
QString argsPath()
{
    return QDir::tempPath() + QStringLiteral("/autoupdater.args");
}

// Gives an empty string while the file is not there yet, so that QTRY_COMPARE can poll until the
// stub has run.
QString readArgs()
{
    QFile file(argsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestUpdateManager : public QObject
{
    Q_OBJECT

private:
    // A check counts as running while the manager has a network access manager as a child. This
    // works only if checkUpdate() creates that child before it returns.
    void waitForCheck() { QTRY_VERIFY(UpdateManager::instance()->findChildren<QNetworkAccessManager*>().isEmpty()); }

    FakeHttpServer::Reply answer(const QByteArray& body)
    {
        FakeHttpServer::Reply reply;
        reply.body = body;
        return reply;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.68be907f"));
        m_ca = TestPki::makeCa(QStringLiteral("Update CA"));
        const TestPki::Identity identity
            = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), { QStringLiteral("127.0.0.1") }, &m_ca);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Replaces the CA list of the default configuration, so that connections using it accept
        // only certificates issued by this CA.
        configuration.setCaCertificates({ m_ca.certificate });
        QSslConfiguration::setDefaultConfiguration(configuration);

        m_server.setTls(identity.certificate, identity.key);
        QVERIFY(m_server.start());
        m_server.setDefaultReply(answer("no update"));
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_questions.append(request);
            return m_answer;
        });
        UpdateManager::setCheckUpdateUrl(m_server.baseUrl() + QStringLiteral("/checkupdate.php"));

        QSignalSpy received(&m_server, &FakeHttpServer::requestReceived);
        UpdateManager* first = UpdateManager::instance();
        QCOMPARE(UpdateManager::instance(), first);
        QTRY_COMPARE(received.count(), 1);
        waitForCheck();
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(m_server.requests().first().path, QByteArray("/checkupdate.php?app=qvx&platform=osx&ver=2.5.0"));
        QVERIFY(m_questions.isEmpty());
    }

    void init()
    {
        m_questions.clear();
        m_answer = QMessageBox::Yes;
        // A file left by an earlier test would otherwise pass for the result of this one.
        QFile::remove(argsPath());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("started");
        QTest::newRow("https with line break") << QByteArray("https://dl.brevant.example/BrevantMailClient-2.6.dmg\n")
                                               << "https://dl.brevant.example/BrevantMailClient-2.6.dmg";
        QTest::newRow("plain http refused") << QByteArray("http://dl.brevant.example/x.dmg") << QString();
        // The scheme is compared with its letter case, so capitals are refused like plain http. An
        // empty second column means that no question may appear.
        QTest::newRow("capital HTTP") << QByteArray("HTTPS://dl.brevant.example/x.dmg") << QString();
        QTest::newRow("not a URL") << QByteArray("https is great") << QString();
        QTest::newRow("no host") << QByteArray("https://") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, started);
        m_server.setDefaultReply(answer(body));
        UpdateManager::instance()->checkUpdate();
        waitForCheck();
        if (started.isEmpty()) {
            QVERIFY(m_questions.isEmpty());
            return;
        }
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions.first().title, QStringLiteral("BrevantMailClient"));
        QCOMPARE(m_questions.first().text, QStringLiteral("New version is available. Would you like to update?"));
        QCOMPARE(m_questions.first().buttons, QMessageBox::Yes | QMessageBox::No);
        // The stub writes its whole file at once when it has run.
        QTRY_COMPARE(readArgs(), QStringLiteral("update\n%1\n").arg(started));
    }

    void declinedStartsNothing()
    {
        // The responder reads m_answer when the question comes, so it must be set before the
        // check.
        m_answer = QMessageBox::No;
        m_server.setDefaultReply(answer("https://dl.brevant.example/declined.dmg"));
        UpdateManager::instance()->checkUpdate();
        waitForCheck();
        QCOMPARE(m_questions.size(), 1);
        // A later accepted offer is the only one the updater ever receives.
        m_answer = QMessageBox::Yes;
        m_server.setDefaultReply(answer("https://dl.brevant.example/accepted.dmg"));
        UpdateManager::instance()->checkUpdate();
        waitForCheck();
        QTRY_COMPARE(readArgs(), QStringLiteral("update\nhttps://dl.brevant.example/accepted.dmg\n"));
    }

    void acceptedClosesModalDialogs()
    {
        QDialog dialog;
        dialog.setModal(true);
        // show() returns at once, unlike exec(), so the test can go on while the modal dialog is
        // open.
        dialog.show();
        QVERIFY(dialog.isVisible());
        m_server.setDefaultReply(answer("https://dl.brevant.example/x.dmg"));
        UpdateManager::instance()->checkUpdate();
        waitForCheck();
        QVERIFY(!dialog.isVisible());
        // Waiting for the stub also keeps its late write out of the next test.
        QTRY_VERIFY(QFile::exists(argsPath()));
    }

    void untrustedCertificateOffersNothing()
    {
        FakeHttpServer stranger;
        // No issuer is passed, so the certificate does not come from m_ca and the client must
        // refuse it.
        const TestPki::Identity selfSigned
            = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), { QStringLiteral("127.0.0.1") });
        stranger.setTls(selfSigned.certificate, selfSigned.key);
        QVERIFY(stranger.start());
        stranger.setDefaultReply(answer("https://dl.brevant.example/x.dmg"));
        UpdateManager::setCheckUpdateUrl(stranger.baseUrl() + QStringLiteral("/checkupdate.php"));
        UpdateManager::instance()->checkUpdate();
        waitForCheck();
        // Set back before the checks, because a failed one returns at once and would leave later
        // tests on the wrong server.
        UpdateManager::setCheckUpdateUrl(m_server.baseUrl() + QStringLiteral("/checkupdate.php"));
        QVERIFY(m_questions.isEmpty());
        // The TLS handshake fails, so not even the request gets through.
        QVERIFY(stranger.requests().isEmpty());
    }

private:
    TestPki::Identity m_ca;
    FakeHttpServer m_server;
    QList<DialogSeam::MessageBoxRequest> m_questions;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
};

QTEST_MAIN(TestUpdateManager)
#include "tst_updatemanager.moc"
