/*
 * Feeds raw mail to the parser and checks the message it builds and the files it leaves on disk.
 * receive() stores the text, lets the splitter cut it and parses the result, while
 * parseDecrypted() hands the parser a whole decrypted file; both end in parse(), which sets the
 * account data, runs the parser and counts its finished signal. The tests share the stored-file
 * folder, one profile folder and the application password, and cleanup() resets these after each
 * run. The last test also compares the outcome with Python's reading of the same bytes and
 * measures how the time grows.
 */
#include "mime/mimeparser.h"
#include "receivedmessages.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/recipientreader.h"
#include "testfiles.h"
#include "threadcputime.h"
#include "utils.h"

#include <QtTest>

#include <memory>

using namespace ReceivedMessages;

namespace {
// The Bcc row in headers_data() depends on this exact address, because the parser keeps only the
// account's own address there.
const QString kProfileEmail = QStringLiteral("me@x.org");

QString receivedPath()
{
    // Creates the folder as a side effect, so callers can write to the path at once. The folder is
    // that of profile 1 although parse() sets profile 3: the id in the message must come from the
    // setter and not from the path.
    createProfileDirPath(1);
    return getProfileDataDirPath(1) + QStringLiteral("message.mime");
}

// One parse as the receiver runs it, with or without the splitter in front.
struct Parse
{
    // A copy taken after the parse, so it stays usable when receive() has deleted the parser.
    MimeMessage message;
    // Counted and not just flagged, so that a second report during one parse fails the tests that
    // expect 1.
    int finishedCount = 0;
    QString finishedUuid;
};

Parse parse(MimeParser* parser)
{
    Parse result;
    // A parser handed back to the caller may report again: the connection ends here.
    const QMetaObject::Connection finished
        = QObject::connect(parser, &MimeParser::finished, [&result](const QString& uuid) {
              ++result.finishedCount;
              result.finishedUuid = uuid;
          });
    // A parser from forReceivedFile() already has these values, but one built by hand has none.
    // The uuid set here also replaces an earlier one: files() creates a parser with uid-8 and it
    // still runs as uid-7.
    parser->setProfileEmail(kProfileEmail);
    parser->setProfileId(3);
    parser->setUuid(QStringLiteral("uid-7"));
    parser->parseMime();
    QObject::disconnect(finished);
    result.message = parser->mimeMessage();
    return result;
}

// Takes the received text through the receiver's entry point (decryption and split, then the
// parse); the parser is handed over in `kept` when asked for.
Parse receive(const QByteArray& received, MimeParser** kept = nullptr)
{
    const QString path = receivedPath();
    // The file has to be in place before forReceivedFile(), which is given its path to decrypt and
    // split.
    writeStored(path, received);
    MimeDecryptor decryptor;
    MimeParser* parser = MimeParser::forReceivedFile(QStringLiteral("uid-7"), path, &decryptor, kProfileEmail, 3);
    const Parse result = parse(parser);
    // With `kept` the caller owns the parser and must delete it, and the received file stays on
    // disk until the caller has it removed. Without it both are gone on return.
    if (kept) {
        *kept = parser;
    } else {
        // Removes the received file but not the attachments cut from it, which the tests still
        // read through the returned message.
        parser->removeMessageFiles();
        delete parser;
    }
    return result;
}

// Parses a decrypted text written straight to the decrypted file, without the split's tree: the
// parser reads it itself and cuts nothing.
Parse parseDecrypted(const QByteArray& decrypted)
{
    const QString path = receivedPath() + QStringLiteral("_dec");
    writeStored(path, decrypted);
    MimeParser parser;
    // Only the decrypted file is written; the received path is given as a name alone. No decryptor
    // takes part, so there is no tree and the parser has to work out the structure from the text.
    parser.setDecryptedMimeFilePath(path);
    parser.setOriginalMimeFilePath(receivedPath());
    return parse(&parser);
}

// Turns fields of different types into text, so one data column can name the field and another
// hold its value. The same names serve the "name=value" entries of readAsPythonReadsIt_data(). A
// name not listed gives a text that matches no expected value, so a misspelt row fails instead of
// passing.
QString fieldOf(const MimeMessage& message, const QString& field)
{
    if (field == QLatin1String("importance")) {
        return QString::number(message.importance());
    }
    if (field == QLatin1String("received")) {
        return message.receivedDate().toString(Qt::ISODate);
    }
    if (field == QLatin1String("sent")) {
        return message.sentDate().toString(Qt::ISODate);
    }
    if (field == QLatin1String("spam")) {
        return message.isSpam() ? QStringLiteral("yes") : QStringLiteral("no");
    }
    if (field == QLatin1String("favorite")) {
        return message.isFavorite() ? QStringLiteral("yes") : QStringLiteral("no");
    }
    if (field == QLatin1String("from")) {
        return message.fromAddress();
    }
    if (field == QLatin1String("to")) {
        return message.toAddresses().join(QLatin1Char('|'));
    }
    if (field == QLatin1String("cc")) {
        return message.ccAddresses().join(QLatin1Char('|'));
    }
    if (field == QLatin1String("bcc")) {
        return message.bccAddresses().join(QLatin1Char('|'));
    }
    if (field == QLatin1String("subject")) {
        return message.subject();
    }
    if (field == QLatin1String("ids")) {
        // Bars separate the three fields and commas the ids within one, as in m1@x|p@x|r1@x,r2@x.
        // An empty field still keeps its bar, so ids cannot slip from one field to another unseen.
        return QStringList { message.messageId(), message.inReplyTo().join(QLatin1Char(',')),
            message.references().join(QLatin1Char(',')) }
            .join(QLatin1Char('|'));
    }
    if (field == QLatin1String("uuid")) {
        return message.uuid();
    }
    if (field == QLatin1String("type")) {
        return QString::number(message.type());
    }
    return QStringLiteral("unknown field");
}

QByteArray withBody(const QByteArray& header)
{
    // The Content-Type line is appended directly, so the header passed in must end with its own
    // line end and must not bring a Content-Type of its own.
    return crlf(header + "Content-Type: text/plain\n\nbody\n");
}

// Ends with the empty line after the header, so parts starting with --B1 can follow directly. Its
// line ends are still LF, so it has to go through crlf() together with those parts.
const QByteArray kMixed("From: a@x.org\nTo: me@x.org\nSubject: s\nContent-Type: multipart/mixed; boundary=\"B1\"\n\n");

QString lfText(QString text)
{
    // The pair is replaced before the lone CR. In the other order CR LF would become two line ends
    // and each line would be followed by an empty one.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QByteArray lfBytes(QByteArray data)
{
    return data.replace("\r\n", "\n").replace('\r', '\n');
}

QString storedPath(const MimeAttachment& attachment)
{
    // An inline image holds a path relative to the stored-file folder, because that same string
    // goes into the HTML; other attachments hold the full path. Code that opens a file has to tell
    // the two apart.
    return attachment.type() == MimeAttachment::Inline ? getAttachmentAbsolutePath(attachment.contentFileName())
                                                       : attachment.contentFileName();
}

// What a reader sees of the message in Python's email package (policy=default), as the corpus
// test's script reads it: {"text", "html", "files": [{"name", "sha256"}]}, line ends as LF.
QJsonObject readWithPython(const QByteArray& message)
{
    // The directory and the message in it are deleted when the function returns, after Python has
    // finished.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    if (!writeFile(path, message)) {
        return QJsonObject();
    }
    QProcess python;
    // READ_SCRIPT must be defined by the build as a string literal with the script's path. The
    // interpreter path is fixed, so PATH has no influence on which Python answers.
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(READ_SCRIPT), path });
    // False both when Python does not start and when it runs longer than 60 seconds. Each failure
    // ends in an empty object, which the caller checks before comparing, so a broken setup fails
    // the test instead of looking like an empty message.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return QJsonObject();
    }
    // The script answers with an array and one file was passed, so the first entry is taken.
    // Output that is not such JSON falls through the chain to an empty object.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array().at(0).toObject();
}

// A value of Python's reading as fieldOf() gives ours ("sent" is Python's "date"); a NUL as U+FFFD.
QString pythonField(const QJsonObject& theirs, const QString& name)
{
    const QJsonValue value = theirs.value(name == QLatin1String("sent") ? QStringLiteral("date") : name);
    QString text = value.toString();
    // Address lists come as arrays and are joined with a bar, the way fieldOf() joins ours. A
    // field Python does not have gives an empty text, which equals an empty field on our side.
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) {
            items << item.toString();
        }
        text = items.join(QLatin1Char('|'));
    }
    return text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
}

// Every file as "sha256 name", sorted; a name Python does not find is "*" on both sides (ours is made).
QStringList fileHashes(const QList<MimeAttachment>& attachments, const QJsonArray& python, QStringList* theirs)
{
    QSet<QString> unnamed;
    for (const QJsonValue& file : python) {
        const QJsonObject object = file.toObject();
        const QString hash = object.value(QStringLiteral("sha256")).toString();
        // Python gives null for a file without a name, while our parser makes one up. The content
        // hash is remembered so that the same file gets "*" on our side too; otherwise a made-up
        // name could never match.
        const bool named = !object.value(QStringLiteral("name")).isNull();
        *theirs << hash + QLatin1Char(' ')
                + (named ? object.value(QStringLiteral("name")).toString() : QStringLiteral("*"));
        if (!named) {
            unnamed.insert(hash);
        }
    }
    QStringList ours;
    for (const MimeAttachment& attachment : attachments) {
        // Hashed after line ends are turned into LF, since the script hashes in that form; the raw
        // bytes would differ for text files alone.
        const QString hash = QString::fromLatin1(sha256(lfBytes(readStored(storedPath(attachment)))));
        ours << hash + QLatin1Char(' ') + (unnamed.contains(hash) ? QStringLiteral("*") : attachment.fileName());
    }
    // Both lists are sorted, so the order of files does not count here, but a missing, extra or
    // repeated file still does. `theirs` is only appended to and must come in empty.
    ours.sort();
    theirs->sort();
    return ours;
}

// The CPU time of one receive, the least of two.
qint64 receiveCpuNs(const QByteArray& message)
{
    // Other work on the machine can only add to a measurement, so the smaller of two runs is
    // nearer to the real cost and the ratio taken from two such values is steadier.
    return leastCpuNs(2, [&message] { receive(message); });
}
} // namespace

class TestMimeParser : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void headers_data();
    void headers();
    void namesReadBack_data();
    void namesReadBack();
    void bodies_data();
    void bodies();
    void attachments();
    void structure_data();
    void structure();
    void deepNesting();
    void inlineImageWithoutHtml();
    void placeholderNeverRead();
    void forgedPlaceholder_data();
    void forgedPlaceholder();
    void files();
    void fileDoesNotOpen();
    void fuzzReproducers_data();
    void fuzzReproducers();
    void readAsPythonReadsIt_data();
    void readAsPythonReadsIt();
};

void TestMimeParser::cleanup()
{
    // QtTest calls this after each test and each data row, also after a failed one. The tests that
    // count stored files need the folder empty at their start, and a password left over from
    // attachments() or fileDoesNotOpen() would change how the next run reads its files.
    QDir(filesDirPath()).removeRecursively();
    QDir(getProfileDataDirPath(1)).removeRecursively();
    PasswordKeeper::instance()->setUserPassword(QByteArray());
}

void TestMimeParser::headers_data()
{
    // Each value is a piece of header with its own line end, completed by withBody(). The field
    // column names what fieldOf() is to return.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no importance field") << QByteArray("Subject: s\n") << "importance" << "1";
    // The number decides and the remark in brackets is ignored. The scale runs the other way
    // round: priority 1 gives 2 (high), 3 gives 1 (normal) and 4 gives 0 (low).
    QTest::newRow("X-Priority 1 (Highest)") << QByteArray("X-Priority: 1 (Highest)\n") << "importance" << "2";
    QTest::newRow("X-Priority 3") << QByteArray("X-Priority: 3 (Normal)\n") << "importance" << "1";
    QTest::newRow("X-Priority 4") << QByteArray("X-Priority: 4\n") << "importance" << "0";
    QTest::newRow("Importance low") << QByteArray("Importance: low\n") << "importance" << "0";
    // Importance decides even though X-Priority stands first and says otherwise, so the choice
    // does not depend on the order of the fields.
    QTest::newRow("Importance wins") << QByteArray("X-Priority: 1\nImportance: Normal\n") << "importance" << "1";
    QTest::newRow("X-MSMail-Priority") << QByteArray("X-MSMail-Priority: High\n") << "importance" << "2";

    // The first line holds two semicolons, and only the text after the last one is a date:
    // 14:05:09 at +0200 is 12:05:09Z. The later Received line and the Date field must not win.
    QTest::newRow("received stamp after the last \"; \"")
        << QByteArray("Received: from a by b; id 5; Tue, 3 Jun 2014 14:05:09 +0200\n"
                      "Received: from c; Wed, 4 Jun 2014 10:00:00 +0000\nDate: 1 Jan 2014 00:00:00 +0000\n")
        << "received" << "2014-06-03T12:05:09Z";
    // Without any Received field the Date field also supplies the received time.
    QTest::newRow("received from Date") << QByteArray("Date: Tue, 3 Jun 2014 14:05:09 -0130\n") << "received"
                                        << "2014-06-03T15:35:09Z";
    QTest::newRow("sent") << QByteArray("Date: Tue, 3 Jun 2014 14:05:09 +0200\n") << "sent" << "2014-06-03T12:05:09Z";
    QTest::newRow("exported received date wins")
        << QByteArray("Received: x; 3 Jun 2014 14:05:09 +0000\nX-Brevant-Received: 5 Jul 2015 01:02:03 +0000\n")
        << "received" << "2015-07-05T01:02:03Z";

    // Three entries go in and one comes out: the other address is dropped, and the account's
    // address, given once bare and once with a name, is kept a single time.
    QTest::newRow("Bcc keeps only the account's own address")
        << QByteArray("Bcc: other@x.org, me@x.org, Me <me@x.org>\n") << "bcc" << "me@x.org";
    QTest::newRow("spam flag YES") << QByteArray("X-Spam-Flag: YES\n") << "spam" << "yes";
    QTest::newRow("spam flag no") << QByteArray("X-Spam-Flag: no\n") << "spam" << "no";

    QTest::newRow("From with an encoded name") << QByteArray("From: =?UTF-8?B?w6k=?= <e@x.org>\n") << "from"
                                              << QString::fromUtf8("\xc3\xa9 <e@x.org>");
    QTest::newRow("To simplified") << QByteArray("To: a@b.c,  Ann   Lee <ann@b.c>\n") << "to" << "a@b.c|Ann Lee <ann@b.c>";
    QTest::newRow("Cc") << QByteArray("Cc: c@b.c\n") << "cc" << "c@b.c";
    QTest::newRow("encoded subject") << QByteArray("Subject: Re: =?UTF-8?B?SGVsbG8=?=\n") << "subject" << "Re: Hello";
    QTest::newRow("message ids") << QByteArray("Message-ID: <m1@x>\nIn-Reply-To: <p@x>\nReferences: <r1@x> <r2@x>\n")
                                 << "ids" << "m1@x|p@x|r1@x,r2@x";
    // The uuid in the text loses to the one from setUuid(), so a message cannot choose the
    // identity it is stored under.
    QTest::newRow("uuid given to the parser wins") << QByteArray("X-Brevant-Uuid: from-file\n") << "uuid" << "uid-7";
    QTest::newRow("exported type") << QByteArray("X-Brevant-Email-Type: 2\n") << "type" << "2";
    // MimeMessage itself keeps any number it is given, so it is the parser that turns an unknown
    // type into 0.
    QTest::newRow("unknown exported type") << QByteArray("X-Brevant-Email-Type: 9\n") << "type" << "0";
    QTest::newRow("exported favourite") << QByteArray("X-Brevant-Favorite: Yes\n") << "favorite" << "yes";
}

void TestMimeParser::headers()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(fieldOf(parseDecrypted(withBody(header)).message, field), expected);
}

void TestMimeParser::namesReadBack_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("field");
    // The stored column is the text kept in the message; the name and address columns are what
    // RecipientReader must get back from it.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    // The comma appears only after decoding. Stored without quotes, it would split this one sender
    // into two entries.
    QTest::newRow("encoded name holding a comma")
        << QByteArray("From: =?utf-8?q?M=C3=BCller=2C_J=C3=B6rg?= <j@x.example>\n") << "from"
        << "\"M\u00fcller, J\u00f6rg\" <j@x.example>"
        << "M\u00fcller, J\u00f6rg"
        << "j@x.example";
    QTest::newRow("encoded name holding quotes and brackets")
        << QByteArray("To: =?utf-8?q?Ann_=22A=22_=3Cboss=40x=2Eexample=3E?= <a@x.example>\n") << "to"
        << "\"Ann \\\"A\\\" <boss@x.example>\" <a@x.example>"
        << "Ann \"A\" <boss@x.example>"
        << "a@x.example";
    QTest::newRow("encoded words inside quotes")
        << QByteArray("Cc: \"=?utf-8?q?M=C3=BCller=2C_J=C3=B6rg?=\" <j@x.example>\n") << "cc"
        << "\"M\u00fcller, J\u00f6rg\" <j@x.example>"
        << "M\u00fcller, J\u00f6rg"
        << "j@x.example";
    // The quotes have to stay although the name holds neither comma nor bracket: without them the
    // name could be read as the address.
    QTest::newRow("quoted name that is an address")
        << QByteArray("From: \"boss@company.example\" <spammer@x.example>\n") << "from"
        << "\"boss@company.example\" <spammer@x.example>"
        << "boss@company.example"
        << "spammer@x.example";
    // These quotes protect nothing, since "the" holds no special character, so they are dropped
    // and the name reads as plain words.
    QTest::newRow("quoted word among plain ones")
        << QByteArray("To: Ann \"the\" Smith <a@x.org>\n") << "to"
        << "Ann the Smith <a@x.org>"
        << "Ann the Smith"
        << "a@x.org";
    // Blanks between two encoded words are not part of the text. The one blank before Lee comes
    // from the underscore inside the second word.
    QTest::newRow("two encoded words and a comment")
        << QByteArray("From: =?utf-8?q?J=C3=B6rg?=  =?utf-8?q?_Lee?= (work) <j@x.org>\n") << "from"
        << "J\u00f6rg Lee (work) <j@x.org>"
        << "J\u00f6rg Lee (work)"
        << "j@x.org";
    QTest::newRow("bare address") << QByteArray("Cc: c@x.org\n") << "cc"
                                  << "c@x.org"
                                  << ""
                                  << "c@x.org";
}

// A name from encoded words is stored so that the compose line and every stored-entry reader read
// back the same name and address: a comma, quote or bracket it holds is quoted, never a separator.
void TestMimeParser::namesReadBack()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QString, address);
    const QString text = fieldOf(parseDecrypted(withBody(header)).message, field);
    QCOMPARE(text, stored);
    const QList<RecipientReader::Entry> entries = RecipientReader::read(text);
    // Exactly one entry shows that nothing in the name was taken for a separator.
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries.first().isAddress());
    QCOMPARE(entries.first().name, name);
    QCOMPARE(entries.first().address, address);
    // A second reader for a single stored entry, checked against the same values so that the two
    // cannot drift apart.
    const RecipientReader::Entry read = RecipientReader::readStored(text);
    QCOMPARE(read.name, name);
    QCOMPARE(read.address, address);
}

void TestMimeParser::bodies_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    // The equals sign at the line end is a soft break, so "au" and " lait" join into one line,
    // while =E9 is one byte to be read in the declared charset. As a single part the text keeps
    // its last line end.
    QTest::newRow("quoted-printable ISO-8859-1")
        << crlf("Content-Type: text/plain; charset=\"ISO-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
                "caf=E9 au=\n lait\n")
        << QString::fromUtf8("caf\xc3\xa9 au lait\r\n") << QString();
    // No line end after "plain": the one before a delimiter belongs to the delimiter and not to
    // the part.
    QTest::newRow("alternative")
        << crlf("Content-Type: multipart/alternative; boundary=\"A\"\n\n--A\nContent-Type: text/plain\n\nplain\n--A\n"
                "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\nPHA+aHRtbDwvcD4=\n--A--\n")
        << "plain"
        << "<p>html</p>";
    // Because a part loses its last line end, the parser has to put one between the texts, or this
    // would read "onetwo".
    QTest::newRow("two text parts, each on a line of its own")
        << crlf(kMixed + "--B1\nContent-Type: text/plain\n\none\n--B1\nContent-Type: text/plain\n\ntwo\n--B1--\n")
        << "one\r\ntwo" << QString();
    // A single part's body runs to the end of the file, its last line end included.
    QTest::newRow("HTML only") << crlf("Content-Type: text/html\n\n<p>Hi <b>there</b></p>") << "Hi there"
                               << "<p>Hi <b>there</b></p>";
    // A missing Content-Type means plain text, and without a transfer encoding =E9 stays as the
    // three characters it is.
    QTest::newRow("no Content-Type field") << crlf("Subject: s\n\nraw =E9\n") << "raw =E9\r\n" << QString();
}

void TestMimeParser::bodies()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(QString, html);
    const Parse result = parseDecrypted(message);
    QCOMPARE(result.message.emailText(), text);
    QCOMPARE(result.message.emailHtml(), html);
    // Body parts must not be listed as files as well.
    QVERIFY(result.message.attachments().isEmpty());
}

void TestMimeParser::attachments()
{
    // With a password set, the files are written and read back under it, so the comparisons below
    // cover that way of storing too.
    PasswordKeeper::instance()->setUserPassword("application password");
    const QByteArray png = randomBytes(2000, 11);
    const QByteArray pdf = randomBytes(3000, 12);
    // The outer multipart holds a related part with HTML and an image, then a PDF, a forwarded
    // message and a calendar entry. The HTML becomes the body, so four files are expected. The
    // base64 blocks are joined after crlf() has run on the text around them.
    const QByteArray message
        = crlf(kMixed
              + "--B1\nContent-Type: multipart/related; boundary=\"R\"\n\n--R\nContent-Type: text/html\n\n"
                "<img src=\"cid:img1@x\"><img src=\"cid:img1@x\">\n--R\nContent-Type: image/png\nContent-ID: <img1@x>\n"
                "Content-Transfer-Encoding: base64\n\n")
        + wrappedBase64(png)
        + crlf("--R--\n--B1\nContent-Type: application/pdf\n"
               "Content-Disposition: attachment; filename=\"=?UTF-8?B?w6kucGRm?=\"\nContent-Transfer-Encoding: base64\n\n")
        + wrappedBase64(pdf)
        + crlf("--B1\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n--B1\n"
               "Content-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n--B1--\n");
    const Parse result = receive(message);
    QCOMPARE(result.finishedCount, 1);
    QCOMPARE(result.finishedUuid, QStringLiteral("uid-7"));
    QVERIFY(!result.message.isDecryptFailed());
    QCOMPARE(result.message.profileId(), 3);

    const QList<MimeAttachment> attachments = result.message.attachments();
    QCOMPARE(attachments.size(), 4);
    // Inline files come first in the list; the other three follow in the order of the message.
    const MimeAttachment image = attachments.at(0);
    QCOMPARE(image.type(), MimeAttachment::Inline);
    QVERIFY(isStoredFileRelativePath(image.contentFileName()));
    // Both references to the same Content-ID must get the path, not just the first.
    QCOMPARE(result.message.emailHtml(),
        QStringLiteral("<img src=\"%1\"><img src=\"%1\">").arg(image.contentFileName()));
    QCOMPARE(readStored(getAttachmentAbsolutePath(image.contentFileName())), png);

    const MimeAttachment document = attachments.at(1);
    QCOMPARE(document.type(), MimeAttachment::Regular);
    QCOMPARE(document.fileName(), QString::fromUtf8("\xc3\xa9.pdf"));
    // The path is a full one here, and a non-empty relative form shows that it lies inside the
    // stored-file folder.
    QVERIFY(!storedFileRelativePath(document.contentFileName()).isEmpty());
    QCOMPARE(readStored(document.contentFileName()), pdf);

    // A message part has no file name, so its name is made from the Subject inside it. Its content
    // is kept as sent, header included, without the line end that belongs to the delimiter.
    QCOMPARE(attachments.at(2).fileName(), QStringLiteral("inner.eml"));
    QCOMPARE(readStored(attachments.at(2).contentFileName()), crlf("Subject: inner\n\ninner body"));
    // A calendar part without a name gets a generated one, new each time, so only its form can be
    // checked: 36 hex digits and dashes.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}\\.ics$")).match(attachments.at(3).fileName()).hasMatch());
    QCOMPARE(readStored(attachments.at(3).contentFileName()), crlf("BEGIN:VCALENDAR\nEND:VCALENDAR"));
    // Four files for four attachments; a copy left over from the split would raise the count.
    QCOMPARE(storedFiles(filesDirPath()).size(), 4);
}

void TestMimeParser::structure_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("files"); // "name=content" of every attachment, in order

    const QByteArray head("From: a@x.org\nTo: me@x.org\nSubject: s\n");
    // The boundary parameter is passed as header text, so rows can vary its case, quoting and
    // encoding. The lambda refers to `head` above and is used only within this function.
    const auto mixed = [&head](const QByteArray& boundaryParameter, const QByteArray& parts) {
        return crlf(head + "Content-Type: multipart/mixed; " + boundaryParameter + "\n\n" + parts);
    };
    // Begins with its own delimiter line, so it fits only where the boundary is B and the text
    // before it ends a line.
    const QByteArray pdf("--B\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n"
                         "Content-Transfer-Encoding: base64\n\nJVBERg==\n");

    // Header fields exist only in a part's header block.
    QTest::newRow("header lines quoted in a text body")
        << crlf(head + "Content-Type: text/plain\n\nThe reply was:\nContent-Type: application/json\n"
                       "Content-Disposition: attachment\n\n{\"ok\": true}\nend\n")
        << "The reply was:\r\nContent-Type: application/json\r\nContent-Disposition: attachment\r\n\r\n{\"ok\": true}\r\nend\r\n"
        << QStringList();
    QTest::newRow("header lines quoted in a text part")
        << mixed("boundary=B", "--B\nContent-Type: text/plain\n\nsee:\nContent-Type: image/png\n\nfoo\n--B--\n")
        << "see:\r\nContent-Type: image/png\r\n\r\nfoo" << QStringList();
    // The disposition counts only if the continuation lines, one starting with a blank and one
    // with a tab, are joined. It then outweighs the text type: the part is a file and the body
    // stays empty.
    QTest::newRow("folded disposition")
        << mixed("boundary=B", "--B\nContent-Type: text/plain\nContent-Disposition:\n attachment;\n\tfilename=\"t.txt\"\n\n"
                               "data\n--B--\n")
        << QString() << QStringList { "t.txt=data" };
    // The next delimiter ends the header block. The part is kept as a file with no content, and
    // the text after it is still found.
    QTest::newRow("header block without its empty line")
        << mixed("boundary=B", "--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=x\n"
                               "--B\nContent-Type: text/plain\n\nafter\n--B--\n")
        << "after" << QStringList { "x=" };

    // Types, subtypes, parameter names, disposition types and transfer encodings are case-insensitive.
    QTest::newRow("upper-case names and values")
        << crlf(head + "CONTENT-TYPE: MULTIPART/MIXED; BOUNDARY=\"B\"\n\n--B\nContent-Type: TEXT/PLAIN; CHARSET=ISO-8859-1\n"
                       "Content-Transfer-Encoding: QUOTED-PRINTABLE\n\ncaf=E9\n--B\nContent-Type: APPLICATION/PDF\n"
                       "Content-Disposition: ATTACHMENT; FILENAME=\"b.pdf\"\nContent-Transfer-Encoding: BASE64\n\nJVBERg==\n"
                       "--B\nContent-Type: MESSAGE/RFC822\n\nSubject: Inner\n\nhi\n--B--\n")
        << QString::fromUtf8("caf\xc3\xa9") << QStringList { "b.pdf=%PDF", "Inner.eml=Subject: Inner\r\n\r\nhi" };
    QTest::newRow("Boundary parameter in mixed case")
        << mixed("Boundary=B", "--B\nContent-Type: text/plain\n\nbody\n--B--\n") << "body" << QStringList();

    // A delimiter is "--" boundary, "--" for the close, then only blanks; it belongs to its multipart.
    QTest::newRow("longer line is no delimiter")
        << mixed("boundary=OUTER", "--OUTER\nContent-Type: application/octet-stream; name=a.bin\n\none\n--OUTERxx\ntwo\n"
                                   "--OUTER--\n")
        << QString() << QStringList { "a.bin=one\r\n--OUTERxx\r\ntwo" };
    QTest::newRow("close delimiter with trailing blanks")
        << mixed("boundary=B", "--B\nContent-Type: text/plain\n\ntext\n" + pdf + "--B-- \t\nepilogue\n")
        << "text" << QStringList { "a.pdf=%PDF" };
    // The row writes the delimiter with a tab itself, so mid(4) cuts the plain "--B" line off the
    // shared part; otherwise an empty part would come in between.
    QTest::newRow("delimiter with trailing blanks")
        << mixed("boundary=B", "--B \nContent-Type: text/plain\n\ntext\n--B\t\n" + pdf.mid(4) + "--B--\n")
        << "text" << QStringList { "a.pdf=%PDF" };
    // The --IN line in the first part comes before the inner multipart is opened, so there it is
    // plain content. Later the same line is a delimiter.
    QTest::newRow("inner boundary only for the inner multipart")
        << mixed("boundary=OUT", "--OUT\nContent-Type: application/octet-stream; name=o.bin\n\n--IN\nstill o\n--OUT\n"
                                 "Content-Type: multipart/alternative; boundary=IN\n\n--IN\nContent-Type: text/plain\n\n"
                                 "in\n--OUT--\n")
        << "in" << QStringList { "o.bin=--IN\r\nstill o" };
    // The inner boundary is never closed. A delimiter of the outer multipart therefore has to end
    // the inner ones too, or the outer text would land in i.bin.
    QTest::newRow("outer delimiter ends an unclosed inner part")
        << mixed("boundary=OUT", "--OUT\nContent-Type: multipart/mixed; boundary=IN\n\n--IN\n"
                                 "Content-Type: application/octet-stream; name=i.bin\n\ninner\n--OUT\n"
                                 "Content-Type: text/plain\n\nouter\n--OUT--\n")
        << "outer" << QStringList { "i.bin=inner" };
    // With no part found, the content is shown as text, so that a wrong boundary parameter does
    // not hide the message.
    QTest::newRow("boundary that never comes")
        << mixed("boundary=B", "--C\nContent-Type: text/plain\n\nbody\n--C--\n")
        << "--C\r\nContent-Type: text/plain\r\n\r\nbody\r\n--C--\r\n" << QStringList();
    // The charset and language prefix goes and %2A is decoded to an asterisk, so the delimiter to
    // look for is --B*1.
    QTest::newRow("RFC 2231 boundary")
        << mixed("boundary*=us-ascii'en'B%2A1", "--B*1\nContent-Type: text/plain\n\nbody\n--B*1--\n") << "body"
        << QStringList();

    // Defaults and message parts.
    QTest::newRow("digest parts are messages")
        << crlf(head + "Content-Type: multipart/digest; boundary=D\n\n--D\n\nSubject: one\n\n1\n--D\n\nSubject: =?UTF-8?B?dHfDtg==?=\n"
                       "\n2\n--D--\n")
        << QString() << QStringList { "one.eml=Subject: one\r\n\r\n1", QString::fromUtf8("tw\xc3\xb6.eml=Subject: =?UTF-8?B?dHfDtg==?=\r\n\r\n2") };
    // The delivery status is text and joins the body on a line of its own. The returned message is
    // one file and its inner multipart is not opened. The slash in its subject becomes an
    // underscore, since a file name cannot hold it.
    QTest::newRow("bounce keeps the returned message")
        << crlf(head
               + "Content-Type: multipart/report; report-type=delivery-status; boundary=R\n\n--R\n"
                 "Content-Type: text/plain\n\nNot delivered.\n--R\nContent-Type: message/delivery-status\n\n"
                 "Status: 5.1.1\n--R\nContent-Type: message/rfc822\n\nSubject: a/b\nContent-Type: multipart/mixed; "
                 "boundary=X\n\n--X\n\norig\n--X--\n--R--\n")
        << "Not delivered.\r\nStatus: 5.1.1"
        << QStringList {
               "a_b.eml=Subject: a/b\r\nContent-Type: multipart/mixed; boundary=X\r\n\r\n--X\r\n\r\norig\r\n--X--"
           };
    QTest::newRow("unknown transfer encoding keeps the bytes")
        << mixed("boundary=B", "--B\nContent-Type: application/octet-stream; name=u\nContent-Transfer-Encoding: x-uuencode\n\n"
                               "begin 644 u\nM86)C\nend\n--B--\n")
        << QString() << QStringList { "u=begin 644 u\r\nM86)C\r\nend" };

    // Every leaf is text or a file, in the splitter and the parser alike.
    QTest::newRow("application part without disposition")
        << mixed("boundary=B", "--B\nContent-Type: application/json\n\n{}\n--B--\n") << QString()
        << QStringList { "attachment.json={}" };
    // The file name turns the second text part into a file, while the unnamed part stays the body.
    QTest::newRow("text part with a file name") << mixed("boundary=B",
        "--B\nContent-Type: text/plain\n\nbody\n--B\nContent-Type: text/plain; name=\"notes.txt\"\n\n"
        "notes\n--B--\n") << "body" << QStringList { "notes.txt=notes" };
    // Without a Content-ID no HTML can refer to the image, yet it must not vanish: it is listed
    // under a name made from its type.
    QTest::newRow("inline image without name or Content-ID")
        << mixed("boundary=B", "--B\nContent-Type: image/gif\nContent-Disposition: inline\nContent-Transfer-Encoding: base64\n\n"
                               "R0lGODlh\n--B--\n")
        << QString() << QStringList { "attachment.gif=GIF89a" };
    QTest::newRow("other text type")
        << mixed("boundary=B", "--B\nContent-Type: text/plain\n\nhi\n--B\nContent-Type: text/csv\n\na,b\n--B--\n")
        << "hi" << QStringList { "attachment.csv=a,b" };
    // The part is kept whole, including the line after END:VCALENDAR. The asterisk stands where
    // structure() masks the generated name.
    QTest::newRow("calendar with lines after its end")
        << mixed("boundary=B", "--B\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\nX\n--B--\n")
        << QString() << QStringList { "*.ics=BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nX" };
}

void TestMimeParser::structure()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(QStringList, files);
    const Parse result = receive(message);
    QCOMPARE(result.message.emailText(), text);
    QStringList stored;
    for (const MimeAttachment& attachment : result.message.attachments()) {
        const QString path = attachment.type() == MimeAttachment::Inline
            ? getAttachmentAbsolutePath(attachment.contentFileName())
            : attachment.contentFileName();
        // Calendar names are generated anew for each message, so any name ending in .ics is
        // reduced to a fixed form before comparing.
        const QString name = attachment.fileName().endsWith(QLatin1String(".ics")) ? QStringLiteral("*.ics")
                                                                                   : attachment.fileName();
        stored << name + QLatin1Char('=') + QString::fromUtf8(readStored(path));
    }
    QCOMPARE(stored, files);
    // Nothing cut out is left unreferenced.
    QCOMPARE(storedFiles(filesDirPath()).size(), files.size());
}

void TestMimeParser::deepNesting()
{
    // 35,000 nested multiparts: the structure is read without recursion, the first levels as
    // parts, everything below the cap as one file.
    constexpr int kLevels = 35000;
    QByteArray message("From: a@x.org\r\nSubject: deep\r\n");
    // Each round adds a multipart header and its first delimiter, and none is ever closed. The
    // file therefore nests one level deeper per round and grows only by a few dozen bytes.
    for (int i = 0; i < kLevels; ++i) {
        message += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b"
            + QByteArray::number(i) + "\r\n";
        // Only the outermost level gets a text part. The second --b0 then opens the part that
        // takes the next header, so there is a body above the nesting.
        if (i == 0) {
            message += "Content-Type: text/plain\r\n\r\ntop\r\n--b0\r\n";
        }
    }
    message += "Content-Type: text/plain\r\n\r\nbottom\r\n";
    const Parse result = receive(message);
    QCOMPARE(result.finishedCount, 1);
    QCOMPARE(result.message.emailText(), QStringLiteral("top"));
    const QList<MimeAttachment> attachments = result.message.attachments();
    QCOMPARE(attachments.size(), 1);
    const QByteArray opaque = readStored(attachments.first().contentFileName());
    // The multipart with the number kMaxDepth is no longer opened, so its body, which starts with
    // its own first delimiter, becomes the file. The text "bottom" is in there and not in the
    // message text.
    QVERIFY(opaque.startsWith("--b" + QByteArray::number(MimeStructure::kMaxDepth) + "\r\n"));
    // No delimiter follows, so the last line end belongs to the content.
    QVERIFY(opaque.endsWith("bottom\r\n"));
}

void TestMimeParser::inlineImageWithoutHtml()
{
    const QByteArray message = crlf(kMixed + "--B1\nContent-Type: text/plain\n\n<b>bold?</b>\n--B1\n"
                                             "Content-Type: image/gif\nContent-ID: <g@x>\nContent-Transfer-Encoding: base64\n\n"
                                             "R0lGODlh\n--B1--\n");
    const MimeMessage parsed = receive(message).message;
    QCOMPARE(parsed.inlineAttachments().size(), 1);
    // With an inline image but no HTML part, HTML is built from the text. The text has to be
    // escaped, or its <b> would turn into markup, and the image is added after it by its relative
    // path.
    QCOMPARE(parsed.emailHtml(),
        QStringLiteral("<html><head></head><body style=\"background: white; font-size: 15px;\"><p>"
                       "&lt;b&gt;bold?&lt;/b&gt;</p><img src=\"%1\"></body></html>")
            .arg(parsed.inlineAttachments().first().contentFileName()));
}

void TestMimeParser::placeholderNeverRead()
{
    // A decrypted file read without the split's tree: its placeholders name no file of the message.
    const QString stored = newAttachmentPath();
    // The file really exists, so a parser that followed the path would find it and list an
    // attachment.
    QVERIFY(writeStored(stored, "content"));
    // The form of the split's own placeholder: the word, a lone LF, then the path in base64. It is
    // added outside crlf() so that the LF stays alone.
    const QByteArray body = "attach\n" + stored.toLocal8Bit().toBase64() + "\r\n";
    const Parse result
        = parseDecrypted(crlf(kMixed + "--B1\nContent-Type: application/pdf\nContent-Disposition: attachment\n\n")
            + body + crlf("--B1--\n"));
    QVERIFY(result.message.attachments().isEmpty());
    QCOMPARE(readStored(stored), QByteArray("content"));
}

void TestMimeParser::forgedPlaceholder_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("pathOfAnotherMessage");
    // Tells whether the part becomes a file. Only the unnamed text part does not, because it is
    // the body; there the forged lines are just text.
    QTest::addColumn<bool>("cutOut");

    QTest::newRow("keystore path in a named image") << QByteArray("image/png; name=\"x.png\"") << false << true;
    QTest::newRow("stored file of another message") << QByteArray("image/png; name=\"x.png\"") << true << true;
    QTest::newRow("keystore path in a part cut out") << QByteArray("application/octet-stream") << false << true;
    QTest::newRow("keystore path in a text part") << QByteArray("text/plain") << false << false;
}

void TestMimeParser::forgedPlaceholder()
{
    QFETCH(QByteArray, contentType);
    QFETCH(bool, pathOfAnotherMessage);
    QFETCH(bool, cutOut);

    // The file a hostile sender names: the keystore folder seen from the stored-file tree, or another message's file.
    const QString keystore = QDir::cleanPath(filesDirPath() + QStringLiteral("../../keys/x.kst"));
    QVERIFY(QDir().mkpath(QFileInfo(keystore).path()));
    QVERIFY(writeFile(keystore, "private keys"));
    const QString otherMessageFile = newAttachmentPath();
    QVERIFY(writeStored(otherMessageFile, "another message's attachment"));

    const QByteArray named = pathOfAnotherMessage ? otherMessageFile.toLocal8Bit() : QByteArray("../../keys/x.kst");
    const QByteArray forged = "attach\n" + named.toBase64() + "\r\n";
    // Unlike placeholderNeverRead() this takes the whole way through the splitter, which writes
    // real placeholders of its own. It must treat the forged one as the content of the part.
    const Parse result = receive(crlf(kMixed + "--B1\nContent-Type: text/plain\n\nhi\n--B1\nContent-Type: " + contentType
                                          + "\nContent-Transfer-Encoding: 7bit\n\n")
        + forged + crlf("--B1--\n"));

    const QList<MimeAttachment> attachments = result.message.attachments();
    if (cutOut) {
        // Cut out, the text is only the content of a new file of this message.
        QCOMPARE(attachments.size(), 1);
        // Its lines as a 7bit body has them: the LF ends a line.
        QCOMPARE(readStored(attachments.first().contentFileName()), QByteArray(forged.trimmed()).replace("\n", "\r\n"));
        QVERIFY(attachments.first().contentFileName() != otherMessageFile);
    } else {
        QVERIFY(attachments.isEmpty());
    }
    QCOMPARE(readFile(keystore), QByteArray("private keys"));
    QCOMPARE(readStored(otherMessageFile), QByteArray("another message's attachment"));
    // The file of the other message is counted in both cases, and the part cut out makes the
    // second. The key file lies outside this folder and is not counted.
    QCOMPARE(storedFiles(filesDirPath()).size(), cutOut ? 2 : 1);
}

void TestMimeParser::files()
{
    const QByteArray message = crlf(kMixed + "--B1\nContent-Type: text/plain\n\nhi\n--B1\n"
                                             "Content-Type: application/pdf\nContent-Disposition: attachment\n\nx\n--B1--\n");
    const QString received = receivedPath();
    const QString decrypted = received + QStringLiteral("_dec");

    // Decryption succeeded: the received file stays until the caller has stored the message; the
    // parser reads the split's tree, so no decrypted copy is written.
    MimeParser* stored = nullptr;
    // Asks for the parser back, since receive() would otherwise remove the received file before it
    // can be checked.
    const Parse ok = receive(message, &stored);
    QVERIFY(QFile::exists(received));
    QVERIFY(!QFile::exists(decrypted));
    // Has to come before the delete, as the parser is what knows the paths. The caller is expected
    // to do this only once the message is stored.
    stored->removeMessageFiles();
    delete stored;
    QVERIFY(!QFile::exists(received));
    QCOMPARE(ok.message.attachments().size(), 1);
    // Only the received mail goes; the attachment is now a file of the stored message.
    QVERIFY(QFile::exists(ok.message.attachments().first().contentFileName()));

    // A folder whose name holds "_dec": only the received file goes, nothing named by a cut of its path.
    const QString folder = QFileInfo(received).absolutePath();
    // Cutting this path at the first "_dec" would leave the path ending in /in, so a file is
    // placed exactly there to show that it survives.
    const QString inFolder = folder + QStringLiteral("/in_dec/message.mime");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/in_dec")));
    QVERIFY(writeStored(folder + QStringLiteral("/in"), "another file"));
    QVERIFY(writeStored(inFolder, "Subject: x\r\n\r\nhi\r\n"));
    MimeDecryptor decryptor;
    std::unique_ptr<MimeParser> elsewhere(
        MimeParser::forReceivedFile(QStringLiteral("uid-8"), inFolder, &decryptor, kProfileEmail, 3));
    QCOMPARE(parse(elsewhere.get()).finishedCount, 1);
    elsewhere->removeMessageFiles();
    QVERIFY(!QFile::exists(inFolder));
    QVERIFY(QFile::exists(folder + QStringLiteral("/in")));

    // Decryption failed: the received file is parsed and kept for a later attempt.
    QVERIFY(writeStored(received, message));
    // The caller reports the failure through the setter and gives only the received path. The
    // parser then reads that file as it is and still reports once.
    MimeParser failed;
    failed.setOriginalMimeFilePath(received);
    failed.setDecryptFailed(true);
    const Parse kept = parse(&failed);
    QCOMPARE(kept.finishedCount, 1);
    QVERIFY(kept.message.isDecryptFailed());
    // The message carries the path of the received file, so that a later attempt can find it.
    QCOMPARE(kept.message.mimeFileName(), received);
    QVERIFY(QFile::exists(received));

    // The retry worker gives only the decrypted path: the received file is found by its name.
    QVERIFY(writeStored(decrypted, message));
    MimeParser retry;
    retry.setDecryptedMimeFilePath(decrypted);
    const Parse retried = parse(&retry);
    QVERIFY(!retried.message.isDecryptFailed());
    retry.removeMessageFiles();
    QVERIFY(!QFile::exists(received));
    QVERIFY(!QFile::exists(decrypted));
}

void TestMimeParser::fileDoesNotOpen()
{
    // Stored under another application password: it does not open, nothing is deleted.
    PasswordKeeper::instance()->setUserPassword("old password");
    const QString decrypted = receivedPath() + QStringLiteral("_dec");
    QVERIFY(writeStored(decrypted, withBody("Subject: s\n")));
    QVERIFY(writeStored(receivedPath(), "received"));
    PasswordKeeper::instance()->setUserPassword("new password");

    MimeParser parser;
    parser.setDecryptedMimeFilePath(decrypted);
    parser.setOriginalMimeFilePath(receivedPath());
    const Parse result = parse(&parser);
    // The signal comes even when nothing could be read, so a caller that waits for it is not left
    // hanging. It has to ask isReadFailed() before it stores the message.
    QCOMPARE(result.finishedCount, 1);
    // A read failure, not a decryption one: nothing of it is to be stored.
    QVERIFY(parser.isReadFailed());
    QVERIFY(!result.message.isDecryptFailed());
    QVERIFY(result.message.emailHtml().isEmpty());
    QVERIFY(QFile::exists(decrypted));
    QVERIFY(QFile::exists(receivedPath()));
}

// Inputs the fuzz target found, each of which once ended the client. They must read as a message.
void TestMimeParser::fuzzReproducers_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");

    // mimetic threw std::length_error on an address list ending in a group name and its colon.
    QTest::newRow("Cc ends in a group name")
        << QByteArray("From: =?UTF-8?B?Sm/DqQ==?= <joe@example.com>\r\nTo: me@example.com, Ann <ann@example.org>\r\n"
                      "Cc: teamContent-Disposition:\nSubject: s\r\n\r\nbody\r\n")
        << "me@example.com|Ann <ann@example.org>" << "";
    // The whole To list comes out empty, even the valid address before the colon, but the damage
    // stays within the field: Cc and Subject are still read.
    QTest::newRow("To ends in a bare colon") << QByteArray("To: a@x.org, :\r\nCc: c@x.org\r\nSubject: s\r\n\r\nbody\r\n")
                                             << "" << "c@x.org";
    // The group stands in Bcc, which is not compared here; the row shows that To is read after it.
    QTest::newRow("Bcc ends in a group name") << QByteArray("Bcc: me@x.org, g:\r\nTo: t@x.org\r\nSubject: s\r\n\r\nb\r\n")
                                              << "t@x.org" << "";
}

void TestMimeParser::fuzzReproducers()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    const Parse result = receive(received);
    QCOMPARE(result.finishedCount, 1);
    QVERIFY(!result.message.isDecryptFailed());
    QCOMPARE(result.message.subject(), QStringLiteral("s"));
    QCOMPARE(result.message.toAddresses().join(QLatin1Char('|')), to);
    QCOMPARE(result.message.ccAddresses().join(QLatin1Char('|')), cc);
}

// Hostile and unusual but real mail, through the receiver's entry point: the split cuts out
// exactly the files the message names, a line is a line wherever it ends, and what a reader sees
// is what Python's email package reads in the same bytes where it has an answer.
void TestMimeParser::readAsPythonReadsIt_data()
{
    QTest::addColumn<QByteArray>("message");
    // A null text switches the check off, while an empty one expects an empty body, so QString()
    // and "" mean different things in this column.
    QTest::addColumn<QString>("text"); // line ends as LF; null: the HTML's text, not checked
    QTest::addColumn<QString>("html"); // "{name}": the stored path of the inline image of that name
    QTest::addColumn<QStringList>("files"); // the files listed, "name=content" (line ends as LF)
    QTest::addColumn<QStringList>("images"); // the inline images the HTML shows
    QTest::addColumn<bool>("python"); // text and files as Python reads them
    // Left empty by the row() helper; only the two rows added directly with newRow() fill it and
    // so are timed.
    QTest::addColumn<QByteArray>("longer"); // the same with four times the parts: at most 8 times the time
    // Header fields, "name=value" as fieldOf() reads them, and as Python reads them when `python`;
    // "!name=value" where Python reads otherwise.
    QTest::addColumn<QStringList>("fields");

    const QByteArray head("From: a@x.org\nTo: me@x.org\nSubject: s\n");
    const QByteArray text("Content-Type: text/plain\n\nhello\n");
    // Has no delimiter line of its own, unlike the one in structure_data(), so it also fits after
    // the boundaries o and i.
    const QByteArray pdf("Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n");
    const QStringList pdfFile { "a.pdf=%PDF" };
    // The content of the image is its own name in base64, so an expected entry reads b.png=b.png
    // and a mix-up of two images shows at once.
    const auto image = [](const QByteArray& name, const QByteArray& id) {
        return "Content-Type: image/png; name=" + name + "\nContent-ID: <" + id
            + ">\nContent-Transfer-Encoding: base64\n\n" + name.toBase64() + "\n";
    };
    const auto row
        = [](const char* name, const QByteArray& message, const QString& text, const QStringList& files,
              const QString& html = QString(), const QStringList& images = QStringList(), bool python = true,
              const QStringList& fields = QStringList()) {
              QTest::newRow(name) << message << text << html << files << images << python << QByteArray() << fields;
          };

    // A multipart's header ends at a delimiter or at the end of the input, without its empty line.
    row("multipart header alone", "Content-Type: multipart/mixed; boundary=x", "", {});
    // The close delimiter comes before any part was opened, so the lines in front of it, which
    // would otherwise be skipped, are all there is to show.
    row("multipart closed before its first delimiter",
        crlf(head + "Content-Type: multipart/mixed; boundary=x\n\n--y\nthe text\n--x--\n"), "--y\nthe text\n", {});
    // There is no empty line after the header. The first --x has to do two things, end the header
    // and open the first part, or the PDF would be lost.
    row("multipart header ended by its own first delimiter",
        crlf(head + "Content-Type: multipart/mixed; boundary=x\n--x\n" + pdf + "--x\n" + text + "--x--\n"), "hello",
        pdfFile);
    row("inner multipart header ended by its own first delimiter",
        crlf(head
            + "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/mixed; boundary=i\n"
              "--i\n"
            + pdf + "--i\n" + text + "--i--\n--o--\n"),
        "hello", pdfFile);

    // Lines longer than one read block.
    row("delimiter followed by 2 MB of blanks",
        crlf(head + "Content-Type: multipart/mixed; boundary=x\n\n--x\n" + text + "--x") + QByteArray(2 << 20, ' ')
            + crlf("\n" + pdf + "--x--\n"),
        "hello", pdfFile);
    // The transfer encoding stands after the long field. If the rest of that line were not skipped
    // as one, the encoding would be missed and the file would hold base64 instead of %PDF.
    row("field name of 2 MB",
        crlf(head + "Content-Type: multipart/mixed; boundary=x\n\n--x\n" + text
            + "--x\nContent-Type: application/pdf; "
              "name=a.pdf\n")
            + QByteArray(2 << 20, 'X') + crlf(": 1\nContent-Transfer-Encoding: base64\n\nJVBERg==\n--x--\n"),
        "hello", pdfFile);

    // Line ends: LF alone and a lone CR end lines as CR LF does.
    row("LF line ends", head + "Content-Type: text/plain\n\nbody line\nsecond\n", "body line\nsecond\n", {});
    const QByteArray multipart
        = head + "Content-Type: multipart/mixed; boundary=x\n\n--x\n" + text + "--x\n" + pdf + "--x--\n";
    row("LF line ends, multipart", multipart, "hello", pdfFile);
    // Each LF becomes a CR, so the input has no LF left and delimiters, header fields and empty
    // lines all have to be found by CR alone.
    row("lone CR line ends, multipart", QByteArray(multipart).replace('\n', '\r'), "hello", pdfFile);

    // A NUL does not end a text (U+FFFD shows it; Python keeps the byte, compared as U+FFFD).
    row("NUL in a text without charset", QByteArray("Subject: s\r\n\r\nA\0B\r\n", 19),
        QStringLiteral("A") + QChar(QChar::ReplacementCharacter) + QStringLiteral("B\n"), {});

    // Parse time grows with the parts, not with their square (lines long enough that copying the
    // text so far once per part would outweigh the rest).
    const QByteArray line(1000, 'w');
    QByteArray parts;
    QString partsText;
    for (int i = 0; i < 500; ++i) {
        parts += "--x\nContent-Type: text/plain\n\npart " + QByteArray::number(i) + ' ' + line + "\n";
        partsText += QStringLiteral("part %1 %2\n").arg(i).arg(QString::fromLatin1(line));
    }
    // The last part has no line end of its own, because that belongs to the closing delimiter.
    partsText.chop(1);
    // The second message repeats the parts four times, giving 2,000 of them. Python is left out
    // here, so the text is checked only against the expected one.
    QTest::newRow("500 text parts of a long line")
        << crlf(head + "Content-Type: multipart/mixed; boundary=x\n\n" + parts + "--x--\n") << partsText << QString()
        << QStringList() << QStringList() << false
        << crlf(head + "Content-Type: multipart/mixed; boundary=x\n\n" + parts.repeated(4) + "--x--\n") << QStringList();

    // Without a text part the text is the HTML's, and its cost grows with the HTML, not with its
    // square (2,000 images took seconds, 40,000 minutes, on the receiving thread).
    const QByteArray htmlHead = crlf(head + "Content-Type: text/html\n\n");
    // No part has this Content-ID, so the references must stay as they are and no image is listed.
    const QByteArray picture("<img src=\"cid:none@x\" alt=\"\">");
    const QByteArray photos = "<p>Photos</p>" + picture.repeated(2000);
    QTest::newRow("HTML-only message of 2,000 images")
        << htmlHead + photos << "Photos" << QString::fromLatin1(photos) << QStringList() << QStringList() << true
        << htmlHead + "<p>Photos</p>" + picture.repeated(8000) << QStringList { "subject=s" };

    // A header line longer than the header's cap (1 MB) goes whole, with the rest of its field:
    // the fields after it are still read (a piece of it once took the next line in). Python keeps
    // it. The long texts have no blanks: Python reads a long phrase of words for minutes.
    const QByteArray date("Date: Tue, 3 Jun 2014 14:05:09 +0200\n");
    const QByteArray plain("Content-Type: text/plain\n\nbody\n");
    const QString sent = QStringLiteral("sent=2014-06-03T12:05:09Z");
    for (const double megabytes : { 0.8, 1.0, 1.2, 5.0 }) {
        // The length of the whole line without its line end; the texts below are shortened by
        // whatever else stands on the line.
        const int size = int(megabytes * 1024 * 1024); // the long line's length
        // Only 0.8 MB is below the cap. A line of exactly 1 MB, or 1,048,576 bytes, is already
        // dropped, which fixes the limit from both sides.
        const bool kept = megabytes < 1;
        // "Subject: " takes 9 characters, so the line is exactly `size` long.
        const QByteArray subject(size - 9, 'x');
        row(qPrintable(QStringLiteral("Subject line of %1 MB").arg(megabytes)),
            "Subject: " + subject + crlf("\nFrom: Alice <alice@example.com>\nTo: me@x.org\n" + date + plain), "body\n",
            {}, QString(), {}, true,
            { kept ? "subject=" + QString::fromLatin1(subject) : "!subject=", "from=Alice <alice@example.com>",
                "to=me@x.org", sent });
        // "From: " takes 6 characters and the blank with the bracketed address 20, together 26.
        const QByteArray name(size - 26, 'w');
        row(qPrintable(QStringLiteral("From line of %1 MB").arg(megabytes)),
            "From: " + name + crlf(" <alice@example.com>\nSubject: s\nTo: me@x.org\n" + date + plain), "body\n",
            {}, QString(), {}, true,
            { kept ? "from=" + QString::fromLatin1(name) + " <alice@example.com>" : "!from=", "subject=s",
                "to=me@x.org", sent });
        // The blank that marks the continuation line is the one character taken off. When this
        // line is too long only it is dropped, so the subject is still "start" from the line
        // before.
        const QByteArray folded(size - 1, 'x');
        row(qPrintable(QStringLiteral("folded Subject line of %1 MB").arg(megabytes)),
            "Subject: start\r\n " + folded + crlf("\nFrom: Alice <alice@example.com>\nTo: me@x.org\n" + date + plain),
            "body\n", {}, QString(), {}, true,
            { kept ? "subject=start " + QString::fromLatin1(folded) : "!subject=start",
                "from=Alice <alice@example.com>", "to=me@x.org", sent });
    }

    // A first header line that starts with a blank continues no field: it is dropped alone.
    row("first header line starts with a blank", crlf(" x\n" + head + date + plain), "body\n", {}, QString(), {},
        true, { "from=a@x.org", "subject=s", "to=me@x.org", sent });
    // A NUL in a header field reads as in a body: U+FFFD, the rest kept, the address too.
    const QString nul = QChar(QChar::ReplacementCharacter);
    // The NUL is added as a character, since a string literal passed to QByteArray would end at
    // it.
    row("NUL in From and Subject",
        QByteArray("From: \"A") + '\0' + "B\" <a@example.com>\r\nSubject: S" + '\0'
            + "T\r\nTo: me@x.org\r\n\r\nbody\r\n",
        "body\n", {}, QString(), {}, true,
        { "from=A" + nul + "B <a@example.com>", "subject=S" + nul + "T", "to=me@x.org" });
    row("NUL in a display name and in encoded words",
        crlf(QByteArray("From: A") + '\0' + "B <a@example.com>\nSubject: =?UTF-8?B?UwBU?=\n"
            + "To: =?UTF-8?B?QQBC?= <b@example.com>\n\nbody\n"),
        "body\n", {}, QString(), {}, true,
        { "from=A" + nul + "B <a@example.com>", "subject=S" + nul + "T", "to=A" + nul + "B <b@example.com>" });

    // Text parts each begin on a line of their own.
    row("list footer after the text",
        crlf(head
            + "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nRegards, Bob\n--x\n"
              "Content-Type: text/plain\n\n____\nThe list\n--x--\n"),
        "Regards, Bob\n____\nThe list", {});

    // A "cid:" reference names the image of that whole Content-ID, not one whose id begins it.
    QByteArray references;
    QByteArray images;
    QString html;
    QStringList names;
    // Each id is the beginning of the next. Replacing "cid:i1" as plain text would also hit
    // "cid:i10" and leave a stray 0 behind the path.
    for (const char* const raw : { "i1", "i10", "i100", "i1000", "i10000", "i100000" }) {
        const QByteArray id(raw);
        references += "<img src=\"cid:" + id + "\">";
        images += "--r\n" + image("p" + id + ".png", id);
        // The stored path is not known until the message is parsed, so the expected HTML holds the
        // file name in braces and the test puts the path in.
        html += QStringLiteral("<img src=\"{p%1.png}\">").arg(QString::fromLatin1(id));
        names << QStringLiteral("p%1.png").arg(QString::fromLatin1(id));
    }
    row("Content-IDs that begin others",
        crlf(head + "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n" + references
            + "\n" + images + "--r--\n"),
        QString(), {}, html, names);

    // Every inline image the HTML does not show is listed as a file.
    row("plain text with three photos",
        crlf(head
            + "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nSee the photos.\n--x\n"
            + image("a.png", "a@x") + "--x\n" + image("b.png", "b@x") + "--x\n" + image("c.png", "c@x") + "--x--\n"),
        "See the photos.", { "b.png=b.png", "c.png=c.png" },
        "<html><head></head><body style=\"background: white; font-size: 15px;\"><p>See the photos.</p>"
        "<img src=\"{a.png}\"></body></html>",
        { "a.png" });
    // The HTML shows the logo but never mentions the chart. The chart carries a Content-ID as
    // well, so it is the missing reference that makes it a file.
    row("HTML that does not show the chart",
        crlf(head
            + "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n"
              "<p>Report <img src=\"cid:logo@x\"></p>\n--r\n"
            + image("logo.png", "logo@x") + "--r\n" + image("chart.png", "chart@x") + "--r--\n"),
        QString(), { "chart.png=chart.png" }, "<p>Report <img src=\"{logo.png}\"></p>", { "logo.png" });

    // The body is the first text part a reader would show.
    row("single text part with a name", crlf(head + "Content-Type: text/plain; name=\"notes.txt\"\n\nnotes here\n"),
        "notes here\n", {});
    // Without a boundary no part can be found, so the content is read as text.
    row("multipart without a boundary", crlf(head + "Content-Type: multipart/mixed\n\nJust text.\n"), "Just text.\n",
        {});
}

void TestMimeParser::readAsPythonReadsIt()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QStringList, files);
    QFETCH(QStringList, images);
    QFETCH(bool, python);
    QFETCH(QByteArray, longer);
    QFETCH(QStringList, fields);

    MimeParser* kept = nullptr;
    const Parse result = receive(message, &kept);
    // Takes ownership right away, because a failing check returns early. The received file is not
    // removed here; cleanup() deletes its folder.
    const std::unique_ptr<MimeParser> parser(kept);
    QCOMPARE(result.finishedCount, 1);
    QVERIFY(!parser->isReadFailed());
    const MimeMessage& received = result.message;
    if (!text.isNull()) {
        QCOMPARE(lfText(received.emailText()), text);
    }

    QStringList listed;
    QSet<QString> named;
    for (const MimeAttachment& attachment : received.attachments()) {
        // Collects the paths of inline and regular files alike, for the comparison with the folder
        // below, while `listed` takes only the regular ones.
        named.insert(storedPath(attachment));
        if (attachment.type() == MimeAttachment::Regular) {
            listed << attachment.fileName() + QLatin1Char('=')
                    + QString::fromUtf8(lfBytes(readStored(storedPath(attachment))));
        }
    }
    QCOMPARE(listed, files);
    QStringList shown;
    QString expectedHtml = html;
    for (const MimeAttachment& attachment : received.inlineAttachments()) {
        shown << attachment.fileName();
        // Fills the names in braces with the relative paths of this run, so that the HTML can be
        // compared as a whole.
        expectedHtml.replace(QLatin1Char('{') + attachment.fileName() + QLatin1Char('}'), attachment.contentFileName());
    }
    QCOMPARE(shown, images);
    QCOMPARE(received.emailHtml(), expectedHtml);
    // The files of the split are exactly those the message names; no local path shows.
    const QStringList stored = storedFiles(filesDirPath());
    // Works in both directions: a file on disk that no attachment names fails, and so does an
    // attachment whose file is missing.
    QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()), named);
    for (const QString& path : named) {
        QVERIFY(!received.emailText().contains(path) && !received.emailHtml().contains(path));
        // A placeholder of the split carries the path in base64, so that form must not show up in
        // the text either.
        QVERIFY(!received.emailText().contains(QString::fromLatin1(path.toLocal8Bit().toBase64())));
    }

    for (const QString& field : fields) {
        const int equals = field.indexOf(QLatin1Char('='));
        // The name ends at the first equals sign, so the value may hold more of them. The "!" only
        // matters for Python; our own value is checked in both cases.
        QCOMPARE(fieldOf(received, field.left(equals).remove(QLatin1Char('!'))), field.mid(equals + 1));
    }

    if (python) {
        const QJsonObject theirs = readWithPython(message);
        QVERIFY(!theirs.isEmpty());
        const QString theirText = pythonField(theirs, QStringLiteral("text"));
        const QString theirHtml = pythonField(theirs, QStringLiteral("html"));
        // Without a text part ours is the HTML's text; Python's is empty.
        if (!text.isNull() && !(theirText.isEmpty() && !theirHtml.isEmpty())) {
            QCOMPARE(lfText(received.emailText()), theirText);
        }
        // HTML with a name in braces holds our stored paths, which Python cannot know, so it is
        // compared only with the expected HTML above.
        if (!html.contains(QLatin1Char('{'))) {
            QCOMPARE(lfText(received.emailHtml()), theirHtml);
        }
        for (const QString& field : fields) {
            // Skips the fields marked as read differently, such as a Subject line over the cap,
            // which Python keeps and our parser drops.
            if (!field.startsWith(QLatin1Char('!'))) {
                const QString name = field.left(field.indexOf(QLatin1Char('=')));
                QCOMPARE(fieldOf(received, name), pythonField(theirs, name));
            }
        }
        QStringList theirFiles;
        const QStringList ourFiles
            = fileHashes(received.attachments(), theirs.value(QStringLiteral("files")).toArray(), &theirFiles);
        // Compares inline and regular files together by hash and name, in any order.
        QCOMPARE(ourFiles, theirFiles);
    }
    if (!longer.isEmpty()) {
        const qint64 once = receiveCpuNs(message);
        const qint64 four = receiveCpuNs(longer);
        // Four times the input should cost about four times as much if the time grows evenly and
        // about sixteen times if it grows with the square. A limit of eight lies between, with
        // room for noise.
        QVERIFY2(four < 8 * once,
            qPrintable(QStringLiteral("%1 ms for four times the parts of %2 ms")
                           .arg(double(four) / 1e6)
                           .arg(double(once) / 1e6)));
    }
}

QTEST_MAIN(TestMimeParser)
#include "tst_mimeparser.moc"
