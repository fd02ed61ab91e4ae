#include "fakeregistrysetup.h"
#include "mime/headerwords.h"
#include "mime/mimecontent.h"
#include "mime/mimemessage.h"
#include "mimetestsupport.h"
#include "share/registry/registryreply.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace MimeTest;

namespace {
const int kProfile = 1;
const QString kSender = QStringLiteral("Sender Name <sender@outside.example>");

// A record with a sender, a subject and one recipient but no text, HTML or attachment; tests
// override what they are about. The email id matters: an unchanged message is not built again, so
// two tests must not use the same one.
MimeMessage message(int emailId)
{
    MimeMessage m;
    m.setProfileId(kProfile);
    m.setEmailId(emailId);
    m.setFromAddress(kSender);
    m.setSubject(QStringLiteral("Subject"));
    m.setToAddresses({ QStringLiteral("to@outside.example") });
    return m;
}

// The path names the stored file the bytes are read from, the name is the one the recipient sees.
// They are independent, which is why tests look parts up by name but compare content ids with the
// path.
MimeAttachment attachment(const QString& path, const QString& name, MimeAttachment::AttachmentType type)
{
    MimeAttachment a;
    a.setContentFileName(path);
    a.setFileName(name);
    a.setType(type);
    return a;
}

// The part after the last slash. Without a slash lastIndexOf gives -1, so mid(0) returns the whole
// text.
QString storedName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Builds the content file and returns its plain text; empty on failure.
QByteArray build(const MimeMessage& m, QxtMailMessage* envelope = nullptr)
{
    // Starts as false, so a call that never reports success counts as a failure.
    bool ok = false;
    const QxtMailMessage result = m.mailMessage(&ok);
    // Handed out before the result is judged, so the caller gets the envelope of a failed build
    // too.
    if (envelope) {
        *envelope = result;
    }
    return ok ? readStored(result.contentFilePath()) : QByteArray();
}

// Every line ends with CR LF and none begins with a full stop; after the top header only a
// header field of a part (never a Base64 line) is longer than 76 characters.
bool wellFormedLines(const QByteArray& text, QString* why)
{
    // Splitting at LF leaves the CR on each line and, when the text ends with a line end, one
    // empty entry last. An empty text also gives a single empty entry and passes, so callers that
    // need content check for that themselves.
    const QList<QByteArray> lines = text.split('\n');
    if (!lines.last().isEmpty()) {
        *why = QStringLiteral("no line end at the end");
        return false;
    }
    bool inBody = false;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // A count other than one also catches a stray CR in the middle of a line, which some
        // readers would take for a line end.
        if (!line.endsWith('\r') || line.count('\r') != 1) {
            *why = QStringLiteral("line %1 does not end with CR LF").arg(i);
            return false;
        }
        // Base64 uses neither a colon nor a blank, so an encoded line cannot pass for a header
        // field here and is held to 76 characters. Lines starting with a tab or a blank are
        // continuations of a folded field.
        const bool field = line.contains(": ") || line.startsWith('\t') || line.startsWith(' ');
        if (inBody && line.size() - 1 > (field ? 998 : 76)) {
            *why = QStringLiteral("body line %1 has %2 characters").arg(i).arg(line.size() - 1);
            return false;
        }
        if (line.startsWith('.')) {
            *why = QStringLiteral("line %1 begins with a full stop").arg(i);
            return false;
        }
        // Set after the checks, at the first empty line, and never reset: the top header is exempt
        // from the length limit, while the headers of the parts below it are not.
        inBody = inBody || line == "\r";
    }
    return true;
}
} // namespace

// Slots ending in _data supply the rows for the slot of the same name. No test relies on what
// another one built; the only order needed is that initTestCase() comes first.
class TestMimeContent : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    // Incremented before each use, so the first message gets 101 and no id comes up twice within a
    // run.
    int m_nextId = 100;

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        // Queries without a reply of their own are answered as if the entry did not exist.
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
    }

    // Qt Test runs this before every test and every data row, so a password set in one row does
    // not carry over to the next.
    void init() { PasswordKeeper::instance()->setUserPassword(QByteArray()); }

    void splitContent_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lastLine");
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("one byte") << 1 << 1 << 4;
        QTest::newRow("57 bytes") << 57 << 1 << 76;
        QTest::newRow("58 bytes") << 58 << 2 << 4;
        QTest::newRow("two groups") << 114 << 2 << 76;
        QTest::newRow("large") << 100000 << 1755 << 32;
    }

    void splitContent()
    {
        QFETCH(int, size);
        QFETCH(int, lines);
        QFETCH(int, lastLine);
        QByteArray data(size, Qt::Uninitialized);
        // Seeded with the size, so a failing row fails again with the same bytes and the same
        // piece lengths.
        QRandomGenerator random(size);
        for (char& c : data) {
            c = char(random.bounded(256));
        }
        const QByteArray text = ::splitContent(data);
        QCOMPARE(text.count("\r\n"), lines);
        QVERIFY(text.isEmpty() || text.endsWith("\r\n"));
        const QList<QByteArray> split = text.split('\n');
        // Stops before the last line, which may be shorter, and the empty entry behind the final
        // line end. The expected 77 is 76 characters plus the CR that the split leaves on.
        for (int i = 0; i + 2 < split.size(); ++i) {
            QCOMPARE(split.at(i).size(), 77);
        }
        // Without data there is only one entry, and index size - 2 would be -1.
        if (lines > 0) {
            QCOMPARE(split.at(split.size() - 2).size() - 1, lastLine);
        }
        QCOMPARE(QByteArray::fromBase64(QByteArray(text).replace("\r\n", "")), data);

        // Fed in pieces of any size, the streaming form writes the same lines.
        QByteArray streamed;
        Base64Lines pieces;
        for (int at = 0; at < size;) {
            // Pieces of 1 to 200 bytes rarely end at a multiple of 57, so a line often has to be
            // put together from several feeds, and one feed may fill several lines.
            const int piece = qMin(size - at, 1 + int(random.bounded(200)));
            pieces.feed(data.constData() + at, piece, &streamed);
            at += piece;
        }
        // Writes what is left of an unfinished line, which is why it must follow the last feed.
        // With no data fed it must add nothing, as the row of size 0 checks.
        pieces.finish(&streamed);
        QCOMPARE(streamed, text);
    }

    void contentTree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("inlineNames");
        QTest::addColumn<QList<int>>("regularSizes");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("shape");

        const QString alt = QStringLiteral("multipart/alternative");
        QTest::newRow("text only") << QStringLiteral("Hello\nwörld") << QString() << QStringList() << QList<int>()
                                   << false << alt + "(text/plain)";
        QTest::newRow("html only") << QString() << QStringLiteral("<p>Hi</p>") << QStringList() << QList<int>()
                                   << false << alt + "(text/html)";
        // No part at all: mimetic writes one delimiter, which a reader takes for an empty text part.
        QTest::newRow("empty") << QString() << QString() << QStringList() << QList<int>() << false
                               << alt + "(text/plain)";
        // Images bring a text/html part with them even when there is no HTML to send. Their type
        // follows the extension in lower case, and a name without one, or with nothing after the
        // dot, gives image/png.
        QTest::newRow("inline images, empty html")
            << QString() << QString() << QStringList { "photo.JPG", "noextension", "trailing." } << QList<int>()
            << false << alt + "(multipart/related(text/html,image/jpg,image/png,image/png))";
        QTest::newRow("regular attachments 0, 57, 58 bytes")
            << QStringLiteral("text") << QStringLiteral("<b>html</b>") << QStringList() << QList<int> { 0, 57, 58 }
            << false
            << "multipart/mixed(" + alt
                + "(text/plain,text/html),application/octet-stream,application/octet-stream,application/"
                  "octet-stream)";
        // The second size is 1638405 bytes, so one attachment is far larger than the others. The
        // %1 in the HTML is filled in later with the path of the first inline image.
        QTest::newRow("application password, both kinds")
            << QStringLiteral("text") << QStringLiteral("<img src=\"%1\">") << QStringList { "a.gif" }
            << QList<int> { 3000, 819200 * 2 + 5 } << true
            << "multipart/mixed(" + alt
                + "(text/plain,multipart/related(text/html,image/gif)),application/octet-stream,application/"
                  "octet-stream)";
    }

    void contentTree()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QStringList, inlineNames);
        QFETCH(QList<int>, regularSizes);
        QFETCH(bool, password);
        QFETCH(QString, shape);
        if (password) {
            PasswordKeeper::instance()->setUserPassword("application password");
        }

        MimeMessage m = message(++m_nextId);
        m.setEmailText(text);
        // Keyed by display name, so the names within one row must differ; otherwise a later file
        // would replace the bytes expected for an earlier one.
        QHash<QString, QByteArray> contents; // display name -> bytes
        QStringList inlinePaths;
        int n = 0;
        for (const QString& name : inlineNames) {
            // The name and the filler byte make each image's content different, so parts that were
            // swapped would fail the hash comparison.
            const QByteArray bytes = QByteArray("image ") + name.toUtf8() + QByteArray(100, char(n));
            // Stored encrypted and plain in turn: readers accept both.
            const QString path = storeFile(bytes, n++ % 2 == 0);
            QVERIFY(!path.isEmpty());
            inlinePaths << path;
            contents.insert(name, bytes);
            m.addAttachment(attachment(path, name, MimeAttachment::Inline));
        }
        // The HTML refers to an image by its path below the files folder, so the folder's own path
        // is cut off the front.
        const QString relative
            = inlinePaths.isEmpty() ? QString() : inlinePaths.first().mid(filesDirPath().size());
        // arg() is called only where there is a marker to fill; on a text without one Qt prints a
        // warning.
        m.setEmailHtml(html.contains(QLatin1String("%1")) ? html.arg(relative) : html);
        for (int size : regularSizes) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i) {
                // The pattern repeats every 251 bytes and starts at a value that depends on the
                // size, so blocks written twice or in the wrong order do not give the same hash.
                bytes[i] = char((i * 7 + size) % 251);
            }
            const QString name = QStringLiteral("file %1.bin").arg(size);
            const QString path = storeFile(bytes, n++ % 2 == 0);
            QVERIFY(!path.isEmpty());
            contents.insert(name, bytes);
            m.addAttachment(attachment(path, name, MimeAttachment::Regular));
        }

        QxtMailMessage envelope;
        const QByteArray content = build(m, &envelope);
        // This has to come before the line check, which an empty text would pass.
        QVERIFY(!content.isEmpty());
        QVERIFY(envelope.key().isEmpty());
        QCOMPARE(storedName(envelope.contentFilePath()).left(4), QStringLiteral("out_"));
        if (password) {
            // Encrypted at rest like every stored message file.
            QVERIFY(!readFile(envelope.contentFilePath()).contains("Content-Type"));
        }
        QString why;
        QVERIFY2(wellFormedLines(content, &why), qPrintable(why));

        const QJsonObject parsed = parseWithPython(content);
        const QJsonObject tree = parsed.value(QStringLiteral("tree")).toObject();
        QCOMPARE(MimeTest::shape(tree), shape);
        int images = 0;
        for (const QJsonObject& leaf : leaves(tree)) {
            QVERIFY2(leaf.value(QStringLiteral("defects")).toArray().isEmpty(),
                qPrintable(QJsonDocument(leaf).toJson()));
            const QString type = leaf.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("text/plain")) {
                QCOMPARE(leaf.value(QStringLiteral("text")).toString(), text);
            } else if (type == QLatin1String("text/html")) {
                QString expected = m.emailHtml();
                // With no inline image the relative path is empty, and replacing an empty string
                // would insert the new text at every position of the HTML.
                if (!inlinePaths.isEmpty()) {
                    expected.replace(relative, QStringLiteral("cid:") + storedName(inlinePaths.first()));
                }
                QCOMPARE(leaf.value(QStringLiteral("text")).toString(), expected);
                QCOMPARE(leaf.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
            } else {
                const QString name = leaf.value(QStringLiteral("filename")).toString();
                QVERIFY2(contents.contains(name), qPrintable(name));
                QCOMPARE(leaf.value(QStringLiteral("sha256")).toString(), sha256(contents.value(name)));
                QCOMPARE(leaf.value(QStringLiteral("cte")).toString(), QStringLiteral("base64"));
                if (type.startsWith(QLatin1String("image/"))) {
                    QCOMPARE(leaf.value(QStringLiteral("disposition")).toString(), QStringLiteral("inline"));
                    // The content id is the stored file name in angle brackets, the same name the
                    // cid reference in the HTML uses. The counter relies on image parts coming in
                    // the order they were added, and on the regular files here, all named .bin,
                    // not being typed as images.
                    QCOMPARE(leaf.value(QStringLiteral("cid")).toString(),
                        "<" + storedName(inlinePaths.at(images++)) + ">");
                } else {
                    QCOMPARE(leaf.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
                    QCOMPARE(leaf.value(QStringLiteral("name")).toString(), name);
                }
            }
        }
        // The loop above checks only the parts it meets; this count shows that no image was left
        // out.
        QCOMPARE(images, inlineNames.size());
        // The comparison covers order and number, so an extra, missing or repeated top-level field
        // fails it.
        QCOMPARE(headerNames(parsed),
            QStringList({ "Content-Type", "MIME-Version", "Date", "From", "Subject", "To" }));
    }

    // A file part keeps its kind, read from its content and name, also when stored encrypted.
    void attachmentTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QTest::newRow("pdf") << "report.pdf" << pdf << "application/pdf";
        QTest::newRow("pdf without an extension") << "report" << pdf << "application/pdf";
        QTest::newRow("png") << "photo.PNG" << png << "image/png";
        // The bytes are plain letters, but with this extension the part is not to be labelled as
        // text.
        QTest::newRow("text under an unknown extension")
            << "data.bin" << QByteArray(300, 'f') << "application/octet-stream";
        QTest::newRow("unknown bytes") << "data" << QByteArray::fromHex("00ff13a7c0de00017f")
                                       << "application/octet-stream";
    }

    void attachmentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        PasswordKeeper::instance()->setUserPassword("application password");
        MimeMessage m = message(++m_nextId);
        m.setEmailText(QStringLiteral("text"));
        const QString path = storeFile(bytes, true);
        QVERIFY(!path.isEmpty());
        m.addAttachment(attachment(path, name, MimeAttachment::Regular));
        const QJsonObject tree = parseWithPython(build(m)).value(QStringLiteral("tree")).toObject();
        QStringList types;
        for (const QJsonObject& leaf : leaves(tree)) {
            // The body part has no such file name and is passed over. Collecting the types in a
            // list makes the final comparison fail when the attachment is missing as well as when
            // it appears twice.
            if (leaf.value(QStringLiteral("filename")).toString() == name) {
                types << leaf.value(QStringLiteral("type")).toString();
                QCOMPARE(leaf.value(QStringLiteral("sha256")).toString(), sha256(bytes));
            }
        }
        QCOMPARE(types, QStringList { type });
    }

    // Only the double-quoted relative path becomes a cid reference; the image part is there either way.
    void inlineReferences()
    {
        // The bytes are no real picture: an inline part takes its type from the name given below,
        // x.png.
        const QString path = storeFile("png bytes", false);
        const QString name = storedName(path);
        const QString relative = path.mid(filesDirPath().size());
        MimeMessage m = message(++m_nextId);
        m.addAttachment(attachment(path, QStringLiteral("x.png"), MimeAttachment::Inline));
        m.setEmailHtml(QStringLiteral("<img src=\"%1\"><img src='%1'><img src=\"%1\">").arg(relative));
        const QByteArray content = build(m);
        const QJsonObject tree = parseWithPython(content).value(QStringLiteral("tree")).toObject();
        const QList<QJsonObject> parts = leaves(tree);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).value(QStringLiteral("text")).toString(),
            QStringLiteral("<img src=\"cid:%1\"><img src='%2'><img src=\"cid:%1\">").arg(name, relative));
        QCOMPARE(parts.at(1).value(QStringLiteral("cid")).toString(), "<" + name + ">");
        // The record itself is left as it was.
        QCOMPARE(m.emailHtml(), QStringLiteral("<img src=\"%1\"><img src='%1'><img src=\"%1\">").arg(relative));
    }

    void importance_data()
    {
        QTest::addColumn<int>("importance");
        QTest::addColumn<QStringList>("fields"); // Importance, X-Priority, X-MSMail-Priority
        // The number is cast to the enumeration as it is. Only 0 and 2 write fields; 1 and the
        // out-of-range 7 both leave all three out.
        QTest::newRow("low") << 0 << QStringList { "Low", "5 (Lowest)", "Low" };
        QTest::newRow("normal") << 1 << QStringList();
        QTest::newRow("high") << 2 << QStringList { "High", "1 (Highest)", "High" };
        QTest::newRow("other value") << 7 << QStringList();
    }

    void importance()
    {
        QFETCH(int, importance);
        QFETCH(QStringList, fields);
        MimeMessage m = message(++m_nextId);
        m.setImportance(MessageImportance(importance));
        const QJsonObject parsed = parseWithPython(build(m));
        QStringList found;
        // Asked for in the order of the expected list. An absent field adds nothing and a repeated
        // one adds an extra entry, so both show up as a difference.
        for (const char* name : { "Importance", "X-Priority", "X-MSMail-Priority" }) {
            found += headerValues(parsed, QLatin1String(name));
        }
        QCOMPARE(found, fields);
    }

    void headerFields()
    {
        MimeMessage m = message(++m_nextId);
        m.setFromAddress(QStringLiteral("Zoë Sender <sender@outside.example>"));
        m.setSubject(QStringLiteral("Grüße"));
        // Without recipients the To field is still written, with an empty value.
        m.setToAddresses({});
        m.setCcAddresses({ QStringLiteral("c1@x.example"), QStringLiteral("Ann <c2@x.example>") });
        m.setBccAddresses({ QStringLiteral("hidden@x.example") });
        m.setMessageId(QStringLiteral("<id@x>"));
        m.setInReplyTo(QStringList { QStringLiteral("a@x"), QStringLiteral("b@x") });
        m.setReferences(QStringList { QStringLiteral("r@x") });
        QxtMailMessage envelope;
        const QByteArray content = build(m, &envelope);
        // Checked in the raw text because the blank before the line end matters here: each id is
        // put in angle brackets and followed by one blank, the last one too.
        QVERIFY(content.contains("\r\nIn-Reply-To: <a@x> <b@x> \r\n"));
        QVERIFY(content.contains("\r\nReferences: <r@x> \r\n"));
        const QJsonObject parsed = parseWithPython(content);
        QCOMPARE(headerValues(parsed, "From"), QStringList { "Zoë Sender <sender@outside.example>" });
        QCOMPARE(headerValues(parsed, "Subject"), QStringList { "Grüße" });
        QCOMPARE(headerValues(parsed, "To"), QStringList { "" });
        QCOMPARE(headerValues(parsed, "Cc"), QStringList { "c1@x.example, Ann <c2@x.example>" });
        QCOMPARE(headerValues(parsed, "Message-ID"), QStringList { "<id@x>" });
        // Every recipient would read a Bcc field, and an encrypted text cannot be stripped of it.
        QVERIFY(headerValues(parsed, "Bcc").isEmpty());
        QVERIFY(!content.contains("hidden@x.example"));
        // The hidden recipient is left out of the text but must stay in the envelope, or the
        // message would not be sent to that address.
        QCOMPARE(envelope.recipients(QxtMailMessage::Bcc), QStringList { "hidden@x.example" });
        QCOMPARE(envelope.recipients(QxtMailMessage::Cc), m.ccAddresses());
        QCOMPARE(envelope.sender(), m.fromAddress());
    }

    // The Date is English and UTC whatever the user's locale.
    void dateUnderAnotherLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The header holds whole seconds. A message built at 12:00:00.9 reads 12:00:00, which is
        // earlier than the moment the test began, so one second is taken off.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QStringList dates = headerValues(parseWithPython(build(message(++m_nextId))), "Date");
        // Put back before the first check, because a failed check returns from the function at
        // once and would leave the German locale to the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(dates.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                                                   "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                   "\\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                     .match(dates.first())
                     .hasMatch(),
            qPrintable(dates.first()));
        const QDateTime written = parseHeaderDate(dates.first());
        QVERIFY(written >= before && written <= QDateTime::currentDateTimeUtc().addSecs(1));
    }

    // Line breaks in a subject or a file name never make a header line, a placeholder or a
    // file reference of their own.
    void headerInjection()
    {
        const QByteArray secret("secret bytes of another file");
        const QString secretPath = storeFile(secret, false);
        // The path in the encoded form that, after a line reading "attach", would point to a file;
        // the subject, the text and the file name below all carry this pair of lines.
        const QString line2 = QString::fromLatin1(secretPath.toLocal8Bit().toBase64());
        // Also tries a Bcc field, an empty line that would end the header, and a lone full stop,
        // which ends the message in SMTP.
        const QString injected = QStringLiteral("Hi\r\nattach\r\n%1\r\nBcc: spy@x.example\r\n\r\n.").arg(line2);
        const QByteArray own("own bytes");
        MimeMessage m = message(++m_nextId);
        m.setSubject(injected);
        m.setEmailText(QStringLiteral("attach\r\n%1\r\n").arg(line2));
        // The quote and the backslash are there as well because both have a meaning inside a
        // quoted file name parameter.
        m.addAttachment(attachment(storeFile(own, false), QStringLiteral("a\"b\\c\r\nattach\r\n%1\r\n.txt").arg(line2),
            MimeAttachment::Regular));
        const QByteArray content = build(m);
        QString why;
        QVERIFY2(wellFormedLines(content, &why), qPrintable(why));
        const QJsonObject parsed = parseWithPython(content);
        QCOMPARE(headerNames(parsed),
            QStringList({ "Content-Type", "MIME-Version", "Date", "From", "Subject", "To" }));
        // Folded before a blank, never in place of one: unfolding gives the text back.
        const QStringList subjects = headerValues(parsed, "Subject");
        QCOMPARE(subjects.size(), 1);
        // In a header the control characters are replaced, whereas the same lines in the body text
        // must come back exactly as they were written.
        QCOMPARE(subjects.first(), replaceControlCharacters(injected));
        const QList<QJsonObject> parts = leaves(parsed.value(QStringLiteral("tree")).toObject());
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).value(QStringLiteral("text")).toString(), m.emailText());
        QCOMPARE(parts.at(1).value(QStringLiteral("sha256")).toString(), sha256(own));
        QCOMPARE(parts.at(1).value(QStringLiteral("filename")).toString(),
            replaceControlCharacters(m.attachments().first().fileName()));
        // Twenty Base64 characters stand for the first 15 bytes, "secret bytes of". They fit on
        // one line, so a line break could not hide them from the search.
        QVERIFY(!content.contains(secret.toBase64().left(20)));
    }

    // An attachment file that opens neither way leaves its part empty; the rest goes out.
    void missingAttachmentFile()
    {
        MimeMessage m = message(++m_nextId);
        m.setEmailText(QStringLiteral("text"));
        // The path lies below the files folder, but nothing was ever stored there.
        m.addAttachment(attachment(filesDirPath() + "x/y/xy-missing", QStringLiteral("gone.txt"), MimeAttachment::Regular));
        const QList<QJsonObject> parts = leaves(parseWithPython(build(m)).value(QStringLiteral("tree")).toObject());
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).value(QStringLiteral("size")).toInt(), 0);
    }

    void reuseAndRebuild()
    {
        PasswordKeeper::instance()->setUserPassword("application password");
        MimeMessage m = message(++m_nextId);
        QxtMailMessage first;
        const QByteArray content = build(m, &first);
        QVERIFY(!content.isEmpty());
        const QString path = first.contentFilePath();
        // The folder path ends with a slash, which QFileInfo::path() leaves off.
        QCOMPARE(QFileInfo(path).path() + "/", getProfileDataDirPath(kProfile));

        // Unchanged: the same file, not built again (its Date stays).
        QxtMailMessage second;
        // Comparing the content as well as the path shows that the file was not rewritten in
        // place.
        QCOMPARE(build(m, &second), content);
        QCOMPARE(second.contentFilePath(), path);

        // Another message of the account never shares it.
        QVERIFY(build(message(++m_nextId), &second) != content);
        QVERIFY(second.contentFilePath() != path);

        // Changed: a new file under a new name; the old one is gone.
        m.setSubject(QStringLiteral("Changed"));
        QxtMailMessage changed;
        QVERIFY(build(m, &changed).contains("Subject: Changed"));
        QVERIFY(changed.contentFilePath() != path);
        QVERIFY(!QFile::exists(path));

        // A file that no longer opens is built again.
        QVERIFY(writeFile(changed.contentFilePath(), "not an encrypted file"));
        QVERIFY(build(m, &second).contains("Subject: Changed"));
        // The message has not changed since the last build, so the new file takes the same name as
        // the damaged one.
        QCOMPARE(second.contentFilePath(), changed.contentFilePath());
        // The first 36 characters, "out_" and the 32 after it, are common to the files of this
        // message, whatever its subject. Searching by the old name's start must therefore find the
        // current file and nothing left over from earlier builds.
        QCOMPARE(QDir(getProfileDataDirPath(kProfile)).entryList({ storedName(path).left(36) + "*" }, QDir::Files),
            QStringList { storedName(changed.contentFilePath()) });
    }

    void unwritableFolder()
    {
        const int profile = 77;
        QVERIFY(QDir().mkpath(brevantDataDirPath()));
        // Without its final slash the folder path names a plain file, so the folder cannot be
        // created. Unlike missing write permission, this also stops a test run as root.
        QVERIFY(writeFile(getProfileDataDirPath(profile).chopped(1), "a file where the folder belongs"));
        MimeMessage m = message(++m_nextId);
        m.setProfileId(profile);
        // Starts as true, so the check passes only if mailMessage() itself reports the failure.
        bool ok = true;
        m.mailMessage(&ok);
        QVERIFY(!ok);
    }
};

QTEST_MAIN(TestMimeContent)
#include "tst_mimecontent.moc"
