#include "mime/mimemessage.h"
#include "mimetestsupport.h"

#include <QtTest>

using namespace MimeTest;

namespace {
const QDateTime kSent(QDate(2014, 6, 3), QTime(12, 5, 9), Qt::UTC);
const QDateTime kReceived(QDate(2014, 6, 3), QTime(12, 6, 0), Qt::UTC);
} // namespace

class TestMimeExport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString exportDir() const { return m_dir.path() + QLatin1Char('/'); }

    MimeMessage record(int emailId)
    {
        MimeMessage m;
        m.setProfileId(1);
        m.setEmailId(emailId);
        m.setFromAddress(QStringLiteral("Ann <ann@example.org>"));
        m.setSubject(QStringLiteral("Exported"));
        m.setEmailText(QStringLiteral("text"));
        m.setToAddresses({ QStringLiteral("to@example.org") });
        m.setBccAddresses({ QStringLiteral("Hidden <hidden@example.org>") });
        m.setSentDate(kSent);
        m.setReceivedDate(kReceived);
        m.setType(Sent);
        return m;
    }

private slots:
    void init() { PasswordKeeper::instance()->setUserPassword("application password"); }

    void exportFields_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<bool>("received");
        QTest::addColumn<QStringList>("fields"); // the four X-Brevant- fields as "name: value"
        QTest::newRow("all") << "UID-1" << true << true
                             << QStringList { "X-Brevant-Uuid: UID-1", "X-Brevant-Email-Type: 2",
                                    "X-Brevant-Received: Tue, 03 Jun 2014 12:06:00 +0000", "X-Brevant-Favorite: yes" };
        QTest::newRow("no uuid, not favourite, no received date")
            << QString() << false << false << QStringList { "X-Brevant-Email-Type: 2", "X-Brevant-Received: " };
    }

    void exportFields()
    {
        QFETCH(QString, uuid);
        QFETCH(bool, favorite);
        QFETCH(bool, received);
        QFETCH(QStringList, fields);
        MimeMessage m = record(10);
        m.setUuid(uuid);
        m.setFavorite(favorite);
        m.setReceivedDate(received ? kReceived : QDateTime());
        bool ok = false;
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        const QJsonObject parsed = parseWithPython(readFile(exportDir() + "10"));
        QStringList found;
        for (const QString& name : headerNames(parsed)) {
            if (name.startsWith(QLatin1String("X-Brevant-"))) {
                found << name + ": " + headerValues(parsed, name).first();
            }
        }
        QCOMPARE(found, fields);
        // The message's own date, English and UTC; the export keeps the Bcc list.
        QCOMPARE(headerValues(parsed, "Date"), QStringList { "Tue, 03 Jun 2014 12:05:09 +0000" });
        QCOMPARE(headerValues(parsed, "Bcc"), QStringList { "Hidden <hidden@example.org>" });
    }

    // Plain on disk with the attachments' decrypted bytes; a second export replaces the first.
    void plainFileWithAttachments()
    {
        const QByteArray image("inline image bytes");
        const QByteArray file(100000, 'f');
        MimeMessage m = record(11);
        MimeAttachment inlineImage;
        inlineImage.setContentFileName(storeFile(image, true));
        inlineImage.setFileName(QStringLiteral("pic.png"));
        inlineImage.setType(MimeAttachment::Inline);
        m.addAttachment(inlineImage);
        MimeAttachment regular;
        regular.setContentFileName(storeFile(file, true));
        regular.setFileName(QStringLiteral("data.bin"));
        m.addAttachment(regular);
        const QString path = exportDir() + "11";
        QVERIFY(writeFile(path, "an older export"));

        bool ok = false;
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        m.setSubject(QStringLiteral("Second"));
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        QCOMPARE(QDir(exportDir()).entryList({ "11*" }, QDir::Files), QStringList { "11" });

        const QByteArray content = readFile(path);
        QVERIFY(content.startsWith("Content-Type: multipart/mixed"));
        const QJsonObject parsed = parseWithPython(content);
        QCOMPARE(headerValues(parsed, "Subject"), QStringList { "Second" });
        QCOMPARE(MimeTest::shape(parsed.value(QStringLiteral("tree")).toObject()),
            QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/"
                           "png)),application/octet-stream)"));
        const QList<QJsonObject> parts = leaves(parsed.value(QStringLiteral("tree")).toObject());
        QCOMPARE(parts.at(2).value(QStringLiteral("sha256")).toString(), sha256(image));
        QCOMPARE(parts.at(3).value(QStringLiteral("sha256")).toString(), sha256(file));
    }

    void unwritableFolder()
    {
        bool ok = true;
        record(12).mailMessageExport(exportDir() + "missing/", &ok);
        QVERIFY(!ok);
    }
};

QTEST_MAIN(TestMimeExport)
#include "tst_mimeexport.moc"
