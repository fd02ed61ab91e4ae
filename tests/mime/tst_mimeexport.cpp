/*
 * Exports messages with mailMessageExport() and reads the files back in two ways: through a Python
 * parser for headers, part tree and content hashes, and through MimeParser's import for what
 * survives a round trip. record() builds the common message, and its e-mail id becomes the name of
 * the exported file. The temporary folder lasts for the whole run, so the test functions use
 * different ids to keep their files apart. addStored() supplies attachments whose bytes already
 * lie in the file store, and init() sets the application password before that store is used.
 */
#include "mime/mimemessage.h"
#include "mime/mimeparser.h"
#include "mimetestsupport.h"

#include <QtTest>

using namespace MimeTest;

namespace {
// The two times differ by 51 seconds, so a mix-up of sent and received date shows in the
// comparisons. Both are UTC, hence the +0000 in the expected headers.
const QDateTime kSent(QDate(2014, 6, 3), QTime(12, 5, 9), Qt::UTC);
const QDateTime kReceived(QDate(2014, 6, 3), QTime(12, 6, 0), Qt::UTC);

// Stores the bytes (encrypted at rest or plain) and adds them to the message as an attachment.
MimeAttachment addStored(
    MimeMessage* m, const QByteArray& bytes, bool encrypted, const QString& name, MimeAttachment::AttachmentType type)
{
    // The bytes go to disk first, since the attachment refers to them by the path storeFile()
    // returns. The returned attachment gives the caller that path, which importRoundTrip() needs
    // for its image link.
    MimeAttachment attachment;
    attachment.setContentFileName(storeFile(bytes, encrypted));
    attachment.setFileName(name);
    attachment.setType(type);
    m->addAttachment(attachment);
    return attachment;
}
} // namespace

class TestMimeExport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Ends in a slash because the tests append the file name directly, as in exportDir() + "10".
    QString exportDir() const { return m_dir.path() + QLatin1Char('/'); }

    // The id decides the file name: record(10) is exported as "10", without an extension. A second
    // export with the same id replaces the first, which happens between the two rows of
    // exportFields().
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
    // Qt Test calls this before each test function and each data row.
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
        // The fields differ in how they treat a missing value: without a uuid or favourite mark
        // the header is left out, while a missing received date leaves its header in place with an
        // empty value.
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
        // record() has already set a received date, so the row without one must overwrite it with
        // a null QDateTime.
        m.setReceivedDate(received ? kReceived : QDateTime());
        bool ok = false;
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        const QJsonObject parsed = parseWithPython(readFile(exportDir() + "10"));
        QStringList found;
        // Collects the fields in the order headerNames() gives them. An empty date yields
        // "X-Brevant-Received: " with the trailing space, exactly as the second row spells it.
        for (const QString& name : headerNames(parsed)) {
            if (name.startsWith(QLatin1String("X-Brevant-"))) {
                found << name + ": " + headerValues(parsed, name).first();
            }
        }
        // Comparing whole lists also catches a field that should be absent, not just a wrong
        // value.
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
        addStored(&m, image, true, QStringLiteral("pic.png"), MimeAttachment::Inline);
        addStored(&m, file, true, QStringLiteral("data.bin"), MimeAttachment::Regular);
        const QString path = exportDir() + "11";
        // Puts a file in the way, so the first export already has to replace something.
        QVERIFY(writeFile(path, "an older export"));

        bool ok = false;
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        // The new subject tells the second export from the first when the file is read below.
        m.setSubject(QStringLiteral("Second"));
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);
        // The pattern "11*" would also match a numbered copy or a leftover that merely starts with
        // the id.
        QCOMPARE(QDir(exportDir()).entryList({ "11*" }, QDir::Files), QStringList { "11" });

        const QByteArray content = readFile(path);
        QVERIFY(content.startsWith("Content-Type: multipart/mixed"));
        const QJsonObject parsed = parseWithPython(content);
        QCOMPARE(headerValues(parsed, "Subject"), QStringList { "Second" });
        // The leaves count from left to right: 0 is text/plain, 1 text/html, 2 the inline image
        // and 3 the regular attachment. The hash checks below rely on these positions.
        QCOMPARE(MimeTest::shape(parsed.value(QStringLiteral("tree")).toObject()),
            QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/"
                           "png)),application/octet-stream)"));
        const QList<QJsonObject> parts = leaves(parsed.value(QStringLiteral("tree")).toObject());
        QCOMPARE(parts.at(2).value(QStringLiteral("sha256")).toString(), sha256(image));
        QCOMPARE(parts.at(3).value(QStringLiteral("sha256")).toString(), sha256(file));
    }

    // Exported and imported back under an application password: what the import restores, and
    // attachment files stored encrypted like every other.
    void importRoundTrip()
    {
        const QByteArray image("inline image bytes");
        const QByteArray file(70000, 'r');
        MimeMessage m = record(20);
        m.setUuid(QStringLiteral("UID-20"));
        m.setFavorite(true);
        m.setImportance(HighImportance);
        const MimeAttachment inlineImage = addStored(&m, image, true, QStringLiteral("pic.png"), MimeAttachment::Inline);
        // Stored plain, unlike the image, so the export has to cope with both kinds. It also means
        // that the encryption checked at the end comes from the import. The name has non-ASCII
        // letters to test that it survives the header encoding.
        const MimeAttachment regular = addStored(&m, file, false, QStringLiteral("Grüße.bin"), MimeAttachment::Regular);
        // Cuts off the store's folder, leaving the relative form in which the HTML names its
        // inline images.
        const QString oldRelative = inlineImage.contentFileName().mid(filesDirPath().size());
        m.setEmailHtml(QStringLiteral("<p>see</p><img src=\"%1\">").arg(oldRelative));
        bool ok = false;
        m.mailMessageExport(exportDir(), &ok);
        QVERIFY(ok);

        MimeParser parser;
        QSignalSpy finished(&parser, &MimeParser::finished);
        parser.setOriginalMimeFilePath(exportDir() + "20");
        parser.setDecryptFailed(false);
        parser.parseMimeImport(exportDir() + "20");
        const MimeMessage imported = parser.mimeMessage();
        // parseMimeImport() has done its work when it returns and does not emit finished(), so the
        // result is read directly. The exported file must still be there afterwards.
        QCOMPARE(finished.count(), 0);
        QVERIFY(QFile::exists(exportDir() + "20"));
        QVERIFY(!imported.isDecryptFailed());
        QCOMPARE(imported.uuid(), QStringLiteral("UID-20"));
        QCOMPARE(imported.type(), Sent);
        QCOMPARE(imported.receivedDate(), kReceived);
        QCOMPARE(imported.sentDate(), kSent);
        QVERIFY(imported.isFavorite());
        QCOMPARE(imported.importance(), HighImportance);
        QCOMPARE(imported.subject(), m.subject());
        QCOMPARE(imported.emailText(), m.emailText());
        QCOMPARE(imported.toAddresses(), m.toAddresses());

        const QList<MimeAttachment> inlines = imported.inlineAttachments();
        QCOMPARE(inlines.size(), 1);
        const QString newRelative = inlines.first().contentFileName();
        // The import stores the image as a new file, so the link in the HTML has to change along
        // with it. A link still holding oldRelative would point at the file of the exported
        // message.
        QVERIFY(newRelative != oldRelative);
        QCOMPARE(imported.emailHtml(), QStringLiteral("<p>see</p><img src=\"%1\">").arg(newRelative));
        QCOMPARE(readStored(filesDirPath() + newRelative), image);
        const QList<MimeAttachment> all = imported.attachments();
        // attachments() counts the inline image too, which puts the regular one at index 1. Its
        // path is absolute here, while the inline image's path is relative to the store.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(1).type(), MimeAttachment::Regular);
        QCOMPARE(all.at(1).fileName(), regular.fileName());
        QVERIFY(all.at(1).contentFileName().startsWith(filesDirPath()));
        bool opened = false;
        QCOMPARE(readStored(all.at(1).contentFileName(), &opened), file);
        QVERIFY(opened);
        // Reads the raw file without decrypting it: a run of 1000 'r' bytes would mean that the
        // content lies there in plain form.
        QVERIFY(!readFile(all.at(1).contentFileName()).contains(file.left(1000)));
    }

    // An ordinary message file whose lines end in LF alone, as many tools write them.
    void importLfOnlyFile()
    {
        const QString path = exportDir() + QStringLiteral("lf.eml");
        QVERIFY(writeFile(path, "From: a@x.org\nSubject: lf\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Type: text/plain\n\nfirst line\nsecond line\n--b\nContent-Type: application/pdf; "
                                "name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n--b--\n"));
        MimeParser parser;
        parser.setOriginalMimeFilePath(path);
        parser.parseMimeImport(path);
        const MimeMessage imported = parser.mimeMessage();
        QCOMPARE(imported.subject(), QStringLiteral("lf"));
        // The body comes out with CR LF between its lines, and the line break before "--b" belongs
        // to the boundary, so the text ends at "second line".
        QCOMPARE(imported.emailText(), QStringLiteral("first line\r\nsecond line"));
        QCOMPARE(imported.attachments().size(), 1);
        QCOMPARE(imported.attachments().first().fileName(), QStringLiteral("a.pdf"));
        // "JVBERg==" decodes to the four bytes "%PDF".
        QCOMPARE(readStored(imported.attachments().first().contentFileName()), QByteArray("%PDF"));
    }

    // A file that cannot be read is reported through isDecryptFailed() alone; as in a successful
    // import, finished() stays silent.
    void importMissingFile()
    {
        MimeParser parser;
        QSignalSpy finished(&parser, &MimeParser::finished);
        parser.setOriginalMimeFilePath(exportDir() + "none");
        parser.parseMimeImport(exportDir() + "none");
        QVERIFY(parser.mimeMessage().isDecryptFailed());
        QCOMPARE(finished.count(), 0);
    }

    void unwritableFolder()
    {
        // Starts as true so that the check proves the export cleared it. The folder "missing/" is
        // never created.
        bool ok = true;
        record(12).mailMessageExport(exportDir() + "missing/", &ok);
        QVERIFY(!ok);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below.
QTEST_MAIN(TestMimeExport)
#include "tst_mimeexport.moc"
