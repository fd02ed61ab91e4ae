/*
 * Checks which local files and remote addresses a NetworkAccessManager serves, refuses or blocks.
 * The tests send a GET through get(), mostly drain it with finish(), and then look at the reply's
 * class, body and error. A reply that casts to NetworkReply shows that the manager answered from
 * its own file handling; refused and missing files come back as another class. The password set
 * once in initTestCase() keys what storeEncrypted() writes, so the writing side and the manager
 * meet through the shared PasswordKeeper instance.
 */
#include "secure/cryptfiledevice.h"
#include "secure/networkaccessmanager.h"
#include "secure/networkreply.h"
#include "secure/passwordkeeper.h"
#include "share/tools/tempfolders.h"
#include "trywait.h"

#include "cryptfiletestutils.h"
#include "utils.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace CryptFileRef;

namespace {
const QByteArray kImage("\x89PNG\r\n\x1a\n fake image bytes that are longer than one block");

// Encrypts the content with the keeper's current cipher pair into a new attachment file. A failed
// open or a short write gives an empty path, which a caller has to check before using it. The
// device is a local, so it is gone by the time the caller reads the file.
QString storeEncrypted(const QByteArray& content)
{
    const QString path = newAttachmentPath();
    const PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice device(path, keeper->cipherPassword(), keeper->cipherSalt());
    if (!device.open(QIODevice::WriteOnly) || device.write(content) != content.size()) {
        return QString();
    }
    return path;
}
} // namespace

class TestNetworkAccessManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NetworkAccessManager> m_manager;

    QNetworkReply* get(const QUrl& url)
    {
        QNetworkReply* reply = m_manager->get(QNetworkRequest(url));
        // Ties the reply to the manager's lifetime: when init() replaces the manager, its old
        // replies are deleted with it, so the tests need no cleanup.
        reply->setParent(m_manager.get());
        return reply;
    }

    // Waits for the reply and returns its body.
    QByteArray finish(QNetworkReply* reply)
    {
        // A reply that is already finished will not emit the signal again, and waiting for it
        // would use up the whole timeout. A timeout is not reported here; the callers' checks of
        // body or error have to show it.
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(kTryWaitMs);
        }
        return reply->readAll();
    }

private slots:
    void initTestCase() { PasswordKeeper::instance()->setUserPassword("application password"); }

    // Runs before each test and each data row, so a block state set by one row never reaches the
    // next.
    void init()
    {
        m_manager = std::make_unique<NetworkAccessManager>();
        m_manager->setProxy(QNetworkProxy::NoProxy);
    }

    void servesStoredFilesDecrypted()
    {
        const QString path = storeEncrypted(kImage);
        QVERIFY(!path.isEmpty());
        // The bytes on disk differ from the image, so an equal body further down can only come
        // from decryption.
        QVERIFY(readFile(path) != kImage);
        QNetworkReply* reply = get(QUrl::fromLocalFile(path));
        QVERIFY(qobject_cast<NetworkReply*>(reply));
        // The spy is attached after get() has returned. A count of one therefore also shows that
        // the signal comes later, when a receiver can already be connected.
        QSignalSpy metaData(reply, &QNetworkReply::metaDataChanged);
        QCOMPARE(finish(reply), kImage);
        QCOMPARE(metaData.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // The announced length is that of the decrypted content, not the size of the file on disk.
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), qint64(kImage.size()));
    }

    void servesPlainFilesAndTemporaryCopies_data()
    {
        QTest::addColumn<QString>("path");
        // These files are written with writeFile() instead of storeEncrypted(), so the manager has
        // to pass unencrypted content through unchanged, in the store as well as in the temporary
        // folders.
        QTest::newRow("plain stored file") << newAttachmentPath();
        QTest::newRow("opened attachment") << TempFolders::basePath() + QStringLiteral("/attachments/uuid/report.pdf");
        QTest::newRow("inline image") << TempFolders::basePath() + QStringLiteral("/inline/x.png");
    }
    void servesPlainFilesAndTemporaryCopies()
    {
        QFETCH(QString, path);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, "plain content"));
        QNetworkReply* reply = get(QUrl::fromLocalFile(path));
        QVERIFY(qobject_cast<NetworkReply*>(reply));
        QCOMPARE(finish(reply), QByteArray("plain content"));
    }

    void missingStoredFileIsLeftToThePlatform()
    {
        QNetworkReply* reply = get(QUrl::fromLocalFile(filesDirPath() + QStringLiteral("a/b/missing")));
        // The class shows that the manager did not build its own reply, so the error checked below
        // is the one Qt reports for a file that does not exist.
        QVERIFY(!qobject_cast<NetworkReply*>(reply));
        finish(reply);
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
    }

    // The target is the file that gets created, the requested path is what the manager is asked
    // for. They differ only where the request takes a detour, by dot-dot or by a link.
    void refusesOtherLocalFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("requested");
        const QString key = keyStoreDirPath() + QStringLiteral("x.kst");
        QTest::newRow("keystore") << key << key;
        // The raw text starts with the files folder, so a plain prefix test would let it pass.
        // "a/.." cancels out, and the two remaining steps climb two levels above that folder
        // before entering keys.
        QTest::newRow("dot-dot out of files") << key << filesDirPath() + QStringLiteral("a/../../../keys/x.kst");
        QTest::newRow("config") << configDirPath() + QStringLiteral("checker")
                                << configDirPath() + QStringLiteral("checker");
        // Cleaning the path text does not help here: the name really lies inside the files folder,
        // and only resolving the link reveals the keystore.
        QTest::newRow("link in files") << key << filesDirPath() + QStringLiteral("l/i/link");
        QTest::newRow("other temporary file")
            << QDir::tempPath() + QStringLiteral("/other") << QDir::tempPath() + QStringLiteral("/other");
        // The X is appended without a slash, so this is a sibling whose name merely begins like
        // the allowed folder. A prefix test that ignores the separator would accept it.
        QTest::newRow("look-alike folder") << TempFolders::basePath() + QStringLiteral("X/a")
                                           << TempFolders::basePath() + QStringLiteral("X/a");
        // The temporary folder is shared: a folder not named for this user is anybody's.
        QTest::newRow("folder of no user") << QDir::tempPath() + QStringLiteral("/BrevantMailClient/inline/x.png")
                                           << QDir::tempPath() + QStringLiteral("/BrevantMailClient/inline/x.png");
    }
    void refusesOtherLocalFiles()
    {
        QFETCH(QString, target);
        QFETCH(QString, requested);
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QDir().mkpath(filesDirPath() + QStringLiteral("a"))); // so that "a/.." resolves
        QVERIFY(writeFile(target, "secret"));
        if (requested.endsWith(QLatin1String("link"))) {
            QVERIFY(QDir().mkpath(QFileInfo(requested).path()));
            // QFile::link() fails when the name is already taken, so a link left by an earlier run
            // has to go first.
            QFile::remove(requested);
            QVERIFY(QFile::link(target, requested));
        }
        // The refusal must not depend on whether remote content is blocked, so both states are
        // tried.
        for (bool block : { false, true }) {
            m_manager->setBlockState(block);
            QNetworkReply* reply = get(QUrl::fromLocalFile(requested));
            QVERIFY(!qobject_cast<NetworkReply*>(reply));
            QVERIFY(finish(reply).isEmpty());
            QVERIFY(reply->error() != QNetworkReply::NoError);
        }
    }

    void blockedRemoteContentMakesNoRequest()
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port, which every address below then carries.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        // Scheme, letter case and suffix vary, so a block that looked at only one of them would
        // let a request through.
        const QStringList urls {
            base + QStringLiteral("/a.PNG"),
            base + QStringLiteral("/a.png"),
            base + QStringLiteral("/pixel"),
            base + QStringLiteral("/style.css"),
            QStringLiteral("HTTP://127.0.0.1:%1/upper.gif").arg(server.serverPort()),
            QStringLiteral("https://127.0.0.1:%1/b.jpg").arg(server.serverPort()),
            QStringLiteral("ftp://127.0.0.1:%1/c").arg(server.serverPort()),
        };
        m_manager->setBlockState(true);
        QSignalSpy blocked(m_manager.get(), &NetworkAccessManager::contentBlocked);
        for (const QString& url : urls) {
            QNetworkReply* reply = get(QUrl(url));
            finish(reply);
            QVERIFY2(reply->error() != QNetworkReply::NoError, qPrintable(url));
            QVERIFY(reply->url().isEmpty());
        }
        // One signal for each refused address: seven requests, seven signals.
        QCOMPARE(blocked.count(), urls.size());

        // Local content still loads while blocked.
        const QString path = storeEncrypted(kImage);
        QCOMPARE(finish(get(QUrl::fromLocalFile(path))), kImage);
        QCOMPARE(blocked.count(), urls.size());

        // Unblocked, the first request that reaches the server is this one.
        m_manager->setBlockState(false);
        get(QUrl(base + QStringLiteral("/allowed")));
        QTRY_VERIFY(server.hasPendingConnections());
        // Connections queue in order of arrival, so a request that had slipped through while
        // blocked would be handed out here first and its line would not name /allowed.
        QTcpSocket* socket = server.nextPendingConnection();
        QTRY_VERIFY(socket->canReadLine());
        QVERIFY(socket->readLine().startsWith("GET /allowed "));
        QVERIFY(!server.hasPendingConnections());
        QCOMPARE(blocked.count(), urls.size());
    }
};

QTEST_GUILESS_MAIN(TestNetworkAccessManager)
#include "tst_networkaccessmanager.moc"
