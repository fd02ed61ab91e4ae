/*
 * Runs received messages through MimeManager::decryptMime() and checks that the decrypted file
 * keeps the message text, with each attachment body moved to a stored file and replaced by a
 * placeholder. Message builds the input, the expected text and the attachment contents side by
 * side; the free split() functions store the input, run the manager and gather what came out in a
 * Run, which checkSuccess() or checkFailure() then examines. The tests share the folders on disk
 * and the PasswordKeeper singleton. init() and cleanup() reset these, because the checks count all
 * files in the store.
 */
#include "encdectestsupport.h"
#include "mime/mimemanager.h"
#include "receivedmessages.h"
#include "share/encdec/mimedecryptor.h"
#include "share/encdec/mimeencryptor.h"
#include "testfiles.h"
#include "utils.h"

#include <QtTest>

using namespace ReceivedMessages;

namespace {
// Ends after a header line, not after the blank line, so that each row can append its own
// Content-Type. The LF endings become CR LF in Message::text().
const QByteArray kHead("From: a@x.org\nTo: b@x.org\nSubject: s\nMIME-Version: 1.0\n");
// Has its CR LF written out because it is joined to the received bytes without going through
// text().
const QByteArray kReceivedLine("Received: from relay by mx; Tue, 3 Jun 2014 14:05:09 +0200\r\n");

// A received text and what its decrypted file must hold: placeholders masked as "attach\n@\r\n".
struct Message
{
    QByteArray input;
    QByteArray expected;
    // Decoded attachment bytes in the order of the body() calls. checkSuccess() pairs them by
    // index with the placeholders found in the file.
    QByteArrayList contents;

    // For lines that must pass through unchanged: the same bytes go to both sides. Takes LF
    // endings and converts them.
    Message& text(const QByteArray& lines)
    {
        const QByteArray text = crlf(lines);
        input += text;
        expected += text;
        return *this;
    }
    // A last line without CR LF: the decrypted file ends it with one.
    Message& lastLine(const QByteArray& bytes)
    {
        input += bytes;
        expected += bytes + "\r\n";
        return *this;
    }
    // Takes the encoded bytes as they are, so the caller supplies the CR LF endings. The last CR
    // LF belongs to the boundary that follows and is not part of the content: "raw1\r\nraw2\r\n"
    // has to be decoded to "raw1\r\nraw2".
    Message& body(const QByteArray& encoded, const QByteArray& decoded)
    {
        input += encoded;
        expected += "attach\n@\r\n";
        contents << decoded;
        return *this;
    }
};

// Breaks Base64 text into lines whose widths repeat in turn: 16 characters with widths 5 and 7
// give lines of 5, 7 and 4. The list must not be empty, because of the modulo, and the widths must
// be positive, or the loop would not advance.
QByteArray base64InLines(const QByteArray& data, const QList<int>& widths)
{
    const QByteArray text = data.toBase64();
    QByteArray out;
    for (int i = 0, w = 0; i < text.size(); ++w) {
        const int width = widths.at(w % widths.size());
        out += text.mid(i, width) + "\r\n";
        i += width;
    }
    return out;
}

// The standard message with one attachment of 5009 bytes, 9 for the PDF line and 5000 random ones.
// Besides its own row in split_data(), it serves the encryption, failure and stop tests.
Message pdfMessage()
{
    const QByteArray pdf = "%PDF-1.4\n" + randomBytes(5000, 1);
    return Message()
        .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/plain\n\nhello\n--B1\n"
                      "Content-Type: application/pdf; name=\"a.pdf\"\n"
                      "Content-Disposition: attachment; filename=\"a.pdf\"\nContent-Transfer-Encoding: base64\n\n")
        .body(wrappedBase64(pdf), pdf)
        .text("--B1--\n");
}

QString receivedPath()
{
    // Creates the folder on each call because cleanup() removes it after every test.
    createProfileDirPath(1);
    return getProfileDataDirPath(1) + QStringLiteral("message.mime");
}

struct Run
{
    QString result;
    // Starts as true, so checkFailure() passes only if decryptMime() has cleared it.
    bool ok = true;
    // The trailing underscore avoids Qt's "signals" macro.
    QList<QList<QVariant>> signals_;
    QSet<QString> attachmentPaths;
};

Run split(const QByteArray& received, MimeDecryptor* decryptor)
{
    const QString path = receivedPath();
    // QVERIFY cannot be used in a function that returns a value, so a failed write is just
    // reported here and the checks on the Run are left to fail.
    if (!writeStored(path, received)) {
        qWarning("cannot write the received file");
    }
    MimeManager manager;
    // Must be connected before the call, since the signal is counted as soon as decryptMime()
    // returns.
    QSignalSpy spy(&manager, &MimeManager::fileDecrypted);
    Run run;
    run.result = manager.decryptMime(QStringLiteral("uid-1"), path, decryptor, &run.ok);
    // QSignalSpy is itself a list of argument lists. Both this list and the file set are copied
    // out because the spy and the manager end with this function.
    run.signals_ = spy;
    run.attachmentPaths = manager.tree().files;
    return run;
}

// For messages that are not encrypted: the decryptor has no key.
Run split(const QByteArray& received)
{
    MimeDecryptor decryptor;
    return split(received, &decryptor);
}
} // namespace

class TestMimeManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void split_data();
    void split();
    void encryptedMessage();
    void failedDecryption_data();
    void failedDecryption();
    void receivedFileMissing();
    void attachmentFileCannotBeOpened();
    void stopBeforeFirstBlock();

private:
    void checkSuccess(const Run& run, const QByteArray& expected, const QByteArrayList& contents);
    void checkFailure(const Run& run);
};

void TestMimeManager::init()
{
    // The password lives in a singleton and outlasts a test, and split() leaves one set. Without
    // this reset the next test would run under it.
    PasswordKeeper::instance()->setUserPassword(QByteArray());
}

void TestMimeManager::cleanup()
{
    QDir(filesDirPath()).removeRecursively();
    QDir(getProfileDataDirPath(1)).removeRecursively();
}

// A failing QVERIFY or QCOMPARE returns from this helper alone, not from the test that called it.
// A caller with more work to do must ask QTest::currentTestFailed(), as split() does.
void TestMimeManager::checkSuccess(const Run& run, const QByteArray& expected, const QByteArrayList& contents)
{
    QVERIFY(run.ok);
    QCOMPARE(run.result, receivedPath() + QStringLiteral("_dec"));
    QCOMPARE(run.signals_.size(), 1);
    QCOMPARE(run.signals_.at(0).at(0).toString(), QStringLiteral("uid-1"));
    QCOMPARE(run.signals_.at(0).at(1).toString(), run.result);

    bool opened = false;
    const QByteArray decrypted = readStored(run.result, &opened);
    QVERIFY(opened);
    // Fetches the paths from the placeholders and puts "@" in their place, because the stored
    // names are not known beforehand.
    QByteArray masked;
    const QStringList paths = placeholderPaths(decrypted, &masked);
    QCOMPARE(masked, expected);
    QCOMPARE(paths.size(), contents.size());
    // The manager's own record and the placeholders must name the same files. The count on the
    // next line then shows that the store holds no stray file besides them.
    QCOMPARE(QSet<QString>(paths.cbegin(), paths.cend()), run.attachmentPaths);
    QCOMPARE(storedFiles(filesDirPath()).size(), contents.size());
    for (int i = 0; i < paths.size(); ++i) {
        QVERIFY2(!storedFileRelativePath(paths.at(i)).isEmpty(), qPrintable(paths.at(i)));
        // Comparing hashes keeps the failure message short, even for the attachment of 2,500,000
        // bytes.
        QCOMPARE(sha256(readStored(paths.at(i))), sha256(contents.at(i)));
    }
}

// A failure is still announced once, with the id and an empty path. Neither the decrypted file nor
// any attachment file may remain, including those begun before the error appeared.
void TestMimeManager::checkFailure(const Run& run)
{
    QVERIFY(!run.ok);
    QVERIFY(run.result.isEmpty());
    QCOMPARE(run.signals_.size(), 1);
    QCOMPARE(run.signals_.at(0).at(0).toString(), QStringLiteral("uid-1"));
    QVERIFY(run.signals_.at(0).at(1).toString().isEmpty());
    QVERIFY(!QFile::exists(receivedPath() + QStringLiteral("_dec")));
    QVERIFY(storedFiles(filesDirPath()).isEmpty());
    QVERIFY(run.attachmentPaths.isEmpty());
}

void TestMimeManager::split_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArrayList>("contents");
    const auto row = [](const char* name, const Message& message) {
        QTest::newRow(name) << message.input << message.expected << message.contents;
    };

    // Even with no input a decrypted file must be created, since checkSuccess() opens it.
    row("empty file", Message());
    row("no attachment, last line without CR LF",
        Message().text(kHead + "Content-Type: text/plain\n\nbody\n").lastLine("last"));
    row("Base64 pdf", pdfMessage());

    const QByteArray png = randomBytes(3000, 2);
    row("image with only a Content-ID",
        Message()
            .text(kHead + "Content-Type: multipart/related; boundary=\"R\"\n\n--R\nContent-Type: text/html\n\n"
                          "<img src=\"cid:i1@x\">\n--R\nContent-Type: image/png\nContent-ID: <i1@x>\n"
                          "Content-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(png), png)
            .text("--R--\n"));
    // The counterpart to the image row above: the HTML part is marked inline and stays in the
    // text, so no placeholder is expected.
    row("inline HTML stays",
        Message().text(kHead + "Content-Type: multipart/alternative; boundary=\"A\"\n\n--A\nContent-Type: text/plain\n\n"
                               "plain\n--A\nContent-Type: text/html\nContent-Disposition: inline\n\n<p>html</p>\n--A--\n"));
    row("7bit text attachment",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/plain\n"
                          "Content-Disposition: attachment; filename=\"t.txt\"\nContent-Transfer-Encoding: 7bit\n\n")
            .body(crlf("one\ntwo\n\nthree\n"), "one\r\ntwo\r\n\r\nthree")
            .text("--B1--\n"));
    // Traced through: "soft=" joins the next line, "=20" becomes a space, the blanks after "hard"
    // are dropped as trailing white space, and "=3D" becomes "=". The part has no file name and is
    // still taken out.
    row("quoted-printable soft and hard breaks",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/plain\n"
                          "Content-Disposition: attachment\nContent-Transfer-Encoding: Quoted-Printable\n\n")
            .body(crlf("soft=\njoined=20end\nhard  \nx=3D\n"), "softjoined end\r\nhard\r\nx=")
            .text("--B1--\n"));
    const QByteArray odd = randomBytes(1000, 3);
    // Base64 decodes in groups of four characters, and these lines do not end on such groups: the
    // first, of 5, leaves one character over. The decoder must carry the rest into the next line.
    row("Base64 lines of odd lengths",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: application/octet-stream\n"
                          "Content-Transfer-Encoding: base64\n\n")
            .body(base64InLines(odd, { 5, 7, 3, 9, 1, 11 }), odd)
            .text("--B1--\n"));
    // Has neither a Content-Disposition nor a name, so the part must be recognised by its type.
    row("calendar part",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: text/calendar; method=REQUEST\n"
                          "Content-Transfer-Encoding: 7bit\n\n")
            .body(crlf("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n"), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR")
            .text("--B1--\n"));

    const QByteArray gif = randomBytes(700, 4);
    const QByteArray png2 = randomBytes(800, 5);
    const QByteArray zip = randomBytes(900, 6);
    // Four attachments on two levels, with the boundary parameter on a folded line, once after a
    // space and once after a tab. After "--IN--" the outer boundary must still be in force, and
    // the part without a transfer encoding is kept as it is. The closing "tail" part stays in the
    // text.
    row("nested boundaries",
        Message()
            .text(kHead + "Content-Type: multipart/mixed;\n boundary=\"OUT\"\n\n--OUT\n"
                          "Content-Type: multipart/related;\n\tboundary=\"IN\"\n\n--IN\nContent-Type: text/html\n\n<p>x</p>\n"
                          "--IN\nContent-Type: image/gif\nContent-ID: <g1>\nContent-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(gif), gif)
            .text("--IN\nContent-Type: image/png\nContent-ID: <g2>\nContent-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(png2), png2)
            .text("--IN--\n--OUT\nContent-Type: application/zip\nContent-Disposition: attachment; filename=\"z.zip\"\n"
                  "Content-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(zip), zip)
            .text("--OUT\nContent-Type: application/octet-stream\nContent-Disposition: attachment\n\n")
            .body(crlf("raw1\nraw2\n"), "raw1\r\nraw2")
            .text("--OUT\nContent-Type: text/plain\n\ntail\n--OUT--\n"));
    // RFC 2045 6.4: a body in an encoding we do not know is kept as it came.
    row("unknown transfer encoding",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: application/octet-stream\n"
                          "Content-Disposition: attachment\nContent-Transfer-Encoding: x-uuencode\n\n")
            .body(crlf("begin 644 x\nM86)C\nend\n"), "begin 644 x\r\nM86)C\r\nend")
            .text("--B1--\n"));
    // Grows to 3,333,336 Base64 characters, so the body spans several reads.
    const QByteArray large = randomBytes(2500000, 7);
    row("attachment larger than the block",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: application/octet-stream\n"
                          "Content-Disposition: attachment\nContent-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(large), large)
            .text("--B1--\n"));
    // There is no boundary here: the attachment is the whole body and ends with the file, so
    // nothing follows the placeholder.
    row("single-part attachment",
        Message()
            .text(kHead + "Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"s.pdf\"\n"
                          "Content-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(odd), odd));
    // Line feeds alone do not end a line: the body is one line longer than a block, and so is the epilogue.
    const QByteArray lfOnly = randomBytes(700000, 8);
    // Has no CR LF, so it goes in through lastLine(), and the decrypted file must hold two bytes
    // more than this.
    const QByteArray longLine(1000000, 'x');
    row("lines longer than the block",
        Message()
            .text(kHead + "Content-Type: multipart/mixed; boundary=\"B1\"\n\n--B1\nContent-Type: application/octet-stream\n"
                          "Content-Disposition: attachment\nContent-Transfer-Encoding: base64\n\n")
            .body(wrappedBase64(lfOnly).replace("\r\n", "\n") + "\r\n", lfOnly)
            .text("--B1--\n")
            .lastLine(longLine));
}

void TestMimeManager::split()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArrayList, contents);
    // Each row runs with and without a password. It has to be set before ::split(), which already
    // writes the received file to the store.
    for (const QByteArray& password : { QByteArray(), QByteArray("application password") }) {
        PasswordKeeper::instance()->setUserPassword(password);
        // The leading colons are needed because the member function split() hides the free
        // functions.
        const Run run = ::split(input);
        checkSuccess(run, expected, contents);
        if (QTest::currentTestFailed()) {
            qWarning() << "with password" << password;
            return;
        }
        // Qt Test calls cleanup() after the row, not between the two passes. Without this call the
        // second pass of "Base64 pdf" would find two stored files instead of one.
        cleanup();
    }
}

void TestMimeManager::encryptedMessage()
{
    const Message plain = pdfMessage();
    MimeEncryptor encryptor;
    QVERIFY(encryptor.addPublicKey(EncDecTest::publicKey(1)));
    // The Received line stands in front of the encrypted text, as a relay would add it, and must
    // come out unchanged ahead of the decrypted message.
    const QByteArray received = kReceivedLine + encryptor.encrypt(plain.input, true);

    MimeDecryptor decryptor;
    QVERIFY(decryptor.addPrivateKey(EncDecTest::privateKey(1).constData()));
    checkSuccess(::split(received, &decryptor), kReceivedLine + plain.expected, plain.contents);
}

void TestMimeManager::failedDecryption_data()
{
    QTest::addColumn<QByteArray>("received");
    MimeEncryptor encryptor;
    QVERIFY(encryptor.addPublicKey(EncDecTest::publicKey(1)));
    const QByteArray text = encryptor.encrypt(pdfMessage().input, true);

    bool ok = false;
    const QByteArray stream = EncDecTest::streamFromText(text, &ok);
    QVERIFY(ok);
    const QList<EncDecTest::Packet> packets = EncDecTest::splitPackets(stream, &ok);
    // The cut below relies on this layout: a key packet at the front and data packets of another
    // type behind it.
    QVERIFY(ok && packets.size() > 2 && packets.first().type != packets.last().type);
    // The packet stream has no end mark: a cut between two data packets cannot be told from
    // a shorter message, but the data packets must follow the key packets.
    const int afterKeys = packets.first().body.size() + 4;

    // The leading "wrong key" is a mark for failedDecryption(), which strips it before the run. It
    // saves a second data column.
    QTest::newRow("wrong key") << QByteArray("wrong key") + kReceivedLine + text;
    QTest::newRow("cut at the packet boundary after the key")
        << kReceivedLine + EncDecTest::textFromStream(stream.left(afterKeys));
    QTest::newRow("cut in the middle") << kReceivedLine + text.left(text.size() / 2);
}

void TestMimeManager::failedDecryption()
{
    QFETCH(QByteArray, received);
    MimeDecryptor decryptor;
    const bool wrongKey = received.startsWith("wrong key");
    QVERIFY(decryptor.addPrivateKey(EncDecTest::privateKey(wrongKey ? 2 : 1).constData()));
    // mid(9) removes the nine characters of the "wrong key" mark, so the decryptor receives an
    // intact message and fails on the key alone.
    checkFailure(::split(wrongKey ? received.mid(9) : received, &decryptor));
}

// Calls the manager directly because the free split() would write the file first. receivedPath()
// creates just the folder, so the file itself is what is missing. The attempt must not create it
// either.
void TestMimeManager::receivedFileMissing()
{
    MimeManager manager;
    QSignalSpy spy(&manager, &MimeManager::fileDecrypted);
    MimeDecryptor decryptor;
    bool ok = true;
    const QString path = receivedPath();
    QVERIFY(manager.decryptMime(QStringLiteral("uid-1"), path, &decryptor, &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(spy.size(), 1);
    QVERIFY(spy.at(0).at(1).toString().isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + QStringLiteral("_dec")));
}

void TestMimeManager::attachmentFileCannotBeOpened()
{
    // A plain file where the stored-file folder belongs: no attachment file can be created.
    QDir(filesDirPath()).removeRecursively();
    const QString filesFolder = brevantDataDirPath() + QStringLiteral("files");
    QVERIFY(writeFile(filesFolder, "not a folder"));
    const Run run = ::split(pdfMessage().input);
    // Removed before the check so that the name is free again for the folder that later tests
    // need.
    QFile::remove(filesFolder);
    checkFailure(run);
}

void TestMimeManager::stopBeforeFirstBlock()
{
    const QString path = receivedPath();
    QVERIFY(writeStored(path, pdfMessage().input));
    MimeManager manager;
    QSignalSpy spy(&manager, &MimeManager::fileDecrypted);
    MimeDecryptor decryptor;
    // Requested before the call, so the stop must not be reset when decryptMime() begins.
    manager.stopRequested();
    bool ok = true;
    QVERIFY(manager.decryptMime(QStringLiteral("uid-1"), path, &decryptor, &ok).isEmpty());
    // This sets a stop apart from a failure: both return an empty path, but here ok stays true and
    // no signal is sent. The received file also stays, so the message can be processed later.
    QVERIFY(ok);
    QCOMPARE(spy.size(), 0);
    QVERIFY(QFile::exists(path));
    QVERIFY(storedFiles(filesDirPath()).isEmpty());
}

QTEST_GUILESS_MAIN(TestMimeManager)
#include "tst_mimemanager.moc"
