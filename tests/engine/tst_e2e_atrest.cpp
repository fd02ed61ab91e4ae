#include "aiosmtpdserver.h"
#include "dovecotserver.h"
#include "e2efixture.h"
#include "e2emessagefacts.h"

#include "engine/manager.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QtTest>

using namespace EngineTest;

namespace {

const QByteArray kMarker = "Quokka-7319-marker";
const QByteArray kFileMarker = "Wombat-4406-in-the-file";

// The forms a text takes in a file: its bytes, and UTF-16 as a QString dump holds it.
QList<QByteArray> forms(const QByteArray& text)
{
    const QString wide = QString::fromLatin1(text);
    return { text, QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2) };
}

QByteArray messageWithMarkers()
{
    const QByteArray file = "The file says " + kFileMarker + " twice: " + kFileMarker + "\n";
    return "From: Ann Lee <ann@outside.example>\r\nTo: me@outside.example\r\nSubject: About " + kMarker
        + "\r\nMessage-ID: <rest@outside.example>\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
          "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
          "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe text names "
        + kMarker + ".\r\n--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>The page names " + kMarker
        + ".</p>\r\n--inner--\r\n--outer\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
          "Content-Disposition: attachment; filename=\"notes.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + file.toBase64() + "\r\n--outer--\r\n";
}

} // namespace

// With an application password set, what the engine keeps of a message is unreadable on disk.
class TestE2eAtRest : public QObject
{
    Q_OBJECT

private:
    E2eFixture m_engine;
    DovecotServer m_dovecot;
    AiosmtpdServer m_smtp;

    // "<file>: <form>" for every file under the per-user folder that holds a marker.
    QStringList filesWithMarkers() const
    {
        QStringList found;
        for (const QString& path : m_engine.allFiles()) {
            const QByteArray content = readFile(path);
            for (const QByteArray& marker : { kMarker, kFileMarker }) {
                for (const QByteArray& form : forms(marker)) {
                    if (content.contains(form)) {
                        found << path + QStringLiteral(": ") + QString::fromLatin1(marker);
                    }
                }
            }
        }
        return found;
    }

    // Intermediate files that a finished step must have removed.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString& path : m_engine.allFiles()) {
            const QString name = QFileInfo(path).fileName();
            for (const char* suffix : { "_new", "_enc", "_dec" }) {
                if (name.contains(QLatin1String(suffix))) {
                    found << path;
                }
            }
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_smtp.start(&error), qPrintable(error));
        QVERIFY2(m_engine.start(&error), qPrintable(error));
    }

    // A receive cycle and a send cycle (the received file forwarded): no marker in any file
    // under the per-user folder, logs included, and no intermediate file left.
    void markersStayEncrypted()
    {
        Manager* manager = m_engine.manager();
        const int account = m_engine.addExternalAccount(QStringLiteral("me@outside.example"), m_dovecot.pop3Port(),
            DovecotServer::kUser, DovecotServer::kPassword, m_smtp.port(), AiosmtpdServer::kUser,
            AiosmtpdServer::kPassword);
        QVERIFY(account > 0);
        QVERIFY(m_dovecot.addMessage(messageWithMarkers()));
        QList<int> stored;
        QVERIFY(m_engine.fetch(account, 1, &stored));
        QCOMPARE(stored.size(), 1);
        // Stored and readable through the engine.
        QVERIFY(manager->email(stored.first()).subject().contains(QString::fromLatin1(kMarker)));
        const QList<Attachment> received = manager->attachmentsList(stored.first());
        QCOMPARE(received.size(), 1);
        QVERIFY(MimeTest::readStored(getAttachmentAbsolutePath(received.first().relativeFilePath()))
                    .contains(kFileMarker));

        Email forward;
        forward.setProfileId(account);
        forward.setType(Outbox);
        forward.setFromAddress(QStringLiteral("me@outside.example"));
        forward.setSubject(QStringLiteral("Fwd: About ") + QString::fromLatin1(kMarker));
        forward.setEmailText(QStringLiteral("See ") + QString::fromLatin1(kMarker));
        QVERIFY(manager->addEmail(&forward));
        Address to(forward.id(), QStringLiteral("bob@outside.example"), QString(), Address::To);
        QVERIFY(manager->addAddress(&to));
        const QString copy = manager->copyFiles(getAttachmentAbsolutePath(received.first().relativeFilePath()));
        QVERIFY(!copy.isEmpty());
        Attachment file(forward.id(), storedFileRelativePath(copy), QStringLiteral("notes.txt"), Attachment::Regular,
            true);
        QVERIFY(manager->addAttachment(&file));
        QString error;
        QVERIFY2(m_engine.send(account, forward.id(), 60000, &error), qPrintable(error));
        QVERIFY(m_smtp.message(m_smtp.messageCount() - 1).contains(kMarker));

        // The engine wrote its log lines to files, which are searched too.
        const QStringList logs = QDir(m_engine.appFolder() + QStringLiteral("/logs")).entryList(QDir::Files);
        QVERIFY(!logs.isEmpty());
        m_engine.stop();
        // The search reaches the stored files.
        QVERIFY(m_engine.allFiles().contains(getAttachmentAbsolutePath(received.first().relativeFilePath())));
        QCOMPARE(filesWithMarkers(), QStringList());
        QCOMPARE(leftovers(), QStringList());
    }
};

QTEST_MAIN(TestE2eAtRest)
#include "tst_e2e_atrest.moc"
