#include "dovecotserver.h"
#include "e2efixture.h"
#include "mimetestsupport.h"

#include "engine/manager.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>

using namespace EngineTest;

namespace {

// Where what we store differs from Python's reading on purpose: message (its file name without the
// number), field, and the RFC section that makes ours the sound reading. A row whose difference is
// gone fails the test, so that the table stays true.
struct Justified
{
    const char* message;
    const char* field;
    const char* reason;
};

// Rows that other work removes once it lands: tolerated when no longer different.
const char kDateWork[] = "dates parsed by the date work";

const Justified kJustified[] = {
    { "header-folded-subject", "subject",
        "RFC 5322 2.2.3: unfolding removes only the CR LF; the tab of the folded line is a blank to us" },
    { "header-group-sender", "from", "RFC 5322 3.4: a group is read as its list of mailboxes" },
    { "8bit-utf8-raw", "from", "RFC 6532 3.2: 8-bit header text is UTF-8; Python puts '?' for each byte" },
    { "nested-related", "html", "RFC 2392: a cid: URL names the part of that Content-ID: it points at the stored image" },
    { "nested-related-lf", "html", "RFC 2392: as above" },
    { "nested-related-cr", "html", "RFC 2392: as above" },
    { "structure-uuencode", "files", "RFC 2045 6.4: a body in an unknown transfer encoding is kept as it came" },
    { "structure-deep-nesting", "text",
        "nesting is capped at 100 multiparts (RFC 2046 5.1 sets no limit; hostile depth must not exhaust the "
        "client): the deeper parts are one file" },
    { "structure-deep-nesting", "files", "as above: the parts below the cap are one file" },
    { "python-msg_05", "from", "RFC 5322 3.4.1: \"foo\" is no address (no domain)" },
    { "python-msg_05", "to", "RFC 5322 3.4.1: \"baz\" is no address (no domain)" },
    { "python-msg_15", "to", "RFC 5322 3.4.1: \"XX\" is no address (no domain)" },
    { "python-msg_15", "text", "RFC 2045 6.7 (3): blanks at the end of a quoted-printable line are deleted" },
    { "python-msg_15", "files",
        "RFC 2046 5.1.2: the inner multipart reuses the outer boundary; read as nested, the GIF that Python drops "
        "into the epilogue is kept" },
    { "python-msg_27", "subject",
        "RFC 5322 2.2.3: unfolding removes only the CR LF; the tab of the folded line is a blank to us" },
    { "python-msg_36", "files",
        "RFC 2046 5.2.3: a message/external-body part is kept as a file (the access header), not looked into" },
    { "python-msg_36", "text", "RFC 2046 5.2.3: as above, the access header is no text of the message" },
    { "python-msg_42", "files",
        "RFC 2046 5.1.1: the attached multipart has no body part; kept as it came, where Python writes it anew" },
    { "python-msg_39", "files",
        "RFC 2046 5.1.2: nested multiparts reuse their parent's boundary; read as nested, every part is kept" },
    { "python-msg_43", "from", "RFC 5321 4.5.5: the null path \"<>\" is no mailbox" },
};

// A stored attachment's content with LF line ends (the reading script gives them so, a lone CR too)
// and its SHA-256.
QString contentHash(const QString& path)
{
    bool ok = false;
    QByteArray data = MimeTest::readStored(path, &ok);
    return ok ? MimeTest::sha256(data.replace("\r\n", "\n").replace('\r', '\n')) : QStringLiteral("<unreadable>");
}

QString lfText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString addresses(Manager* manager, int emailId, Address::AddressType type)
{
    QStringList list;
    for (const Address& address : manager->addressesList(emailId, type)) {
        list << address.address();
    }
    return list.join(QStringLiteral(", "));
}

QString joined(const QJsonValue& list)
{
    QStringList items;
    for (const QJsonValue& item : list.toArray()) {
        items << item.toString();
    }
    return items.join(QStringLiteral(", "));
}

// Files as "sha256 name", sorted; a part Python finds no name for (RFC 2183 2.3: the name is
// optional) is shown as "*" on both sides: we name it (the subject and ".eml" for a message, else
// "attachment" and the type's suffix), which is checked by the MIME tests.
QString files(QList<QPair<QString, QString>> ours, const QJsonArray& python, QString* pythonFiles)
{
    QList<QPair<QString, QString>> theirs;
    for (const QJsonValue& file : python) {
        const QJsonObject object = file.toObject();
        theirs << qMakePair(object.value(QStringLiteral("sha256")).toString(),
            object.value(QStringLiteral("name")).isNull() ? QStringLiteral("*")
                                                          : object.value(QStringLiteral("name")).toString());
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    QStringList a;
    QStringList b;
    for (int i = 0; i < ours.size(); ++i) {
        const bool unnamed = i < theirs.size() && theirs.at(i).first == ours.at(i).first
            && theirs.at(i).second == QLatin1String("*") && !ours.at(i).second.isEmpty();
        a << ours.at(i).first + QLatin1Char(' ') + (unnamed ? QStringLiteral("*") : ours.at(i).second);
    }
    for (const auto& file : qAsConst(theirs)) {
        b << file.first + QLatin1Char(' ') + file.second;
    }
    *pythonFiles = b.join(QStringLiteral(", "));
    return a.join(QStringLiteral(", "));
}

} // namespace

// Real mail goes from Dovecot through the receiver into the store: CPython's own test messages of
// its email package and hand-made ones of every shape real mail takes. Every message is stored, and
// what a reader sees of it is what Python's email package (policy=default) reads in the same file,
// or differs as the table above justifies.
class TestE2eCorpus : public QObject
{
    Q_OBJECT

private:
    E2eFixture m_engine;
    DovecotServer m_dovecot;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_engine.start(&error), qPrintable(error));
    }

    void everyMessageStoredAsPythonReadsIt()
    {
        const QString folder = QDir::current().filePath(QStringLiteral("corpus"));
        QDir(folder).removeRecursively();
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(CORPUS_SCRIPT), folder });
        QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
        QStringList paths;
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
            paths << QDir(folder).filePath(name);
        }
        // CPython's messages (libpython3.11-testsuite) and ours.
        QVERIFY(paths.filter(QStringLiteral("-python-msg_")).size() >= 40);
        QVERIFY(paths.size() >= 120);

        QProcess read;
        read.start(QStringLiteral("/usr/bin/python3"), QStringList { QStringLiteral(READ_SCRIPT) } + paths);
        QVERIFY(read.waitForFinished(60000) && read.exitCode() == 0);
        const QJsonArray python = QJsonDocument::fromJson(read.readAllStandardOutput()).array();
        QCOMPARE(python.size(), paths.size());

        for (const QString& path : qAsConst(paths)) {
            QVERIFY(m_dovecot.addMessage(readFile(path)));
        }
        const int account = m_engine.addExternalAccount(QStringLiteral("me@outside.example"), m_dovecot.pop3Port(),
            DovecotServer::kUser, DovecotServer::kPassword, 0, QString(), QString());
        QVERIFY(account > 0);
        QList<int> stored;
        QStringList errors;
        QVERIFY(m_engine.fetch(account, paths.size(), &stored, &errors, 120000));
        QCOMPARE(errors, QStringList());
        QCOMPARE(stored.size(), paths.size());

        // Every file carries its own Message-ID "file-<number>@corpus.example".
        Manager* manager = m_engine.manager();
        QHash<int, int> byFile;
        for (int emailId : qAsConst(stored)) {
            const QString id = manager->email(emailId).messageId();
            QVERIFY2(id.startsWith(QLatin1String("file-")), qPrintable(id));
            byFile.insert(id.mid(5, 3).toInt(), emailId);
        }
        QCOMPARE(byFile.size(), paths.size());

        QHash<QString, QString> justified;
        for (const Justified& row : kJustified) {
            justified.insert(QLatin1String(row.message) + QLatin1Char('/') + QLatin1String(row.field),
                QLatin1String(row.reason));
        }
        QStringList mismatches;
        QSet<QString> differing;
        for (int i = 0; i < paths.size(); ++i) {
            const QString name = QFileInfo(paths.at(i)).completeBaseName().section(QLatin1Char('-'), 1);
            const QJsonObject theirs = python.at(i).toObject();
            const int emailId = byFile.value(i);
            const Email email = manager->email(emailId);

            QList<QPair<QString, QString>> ourFiles;
            for (const Attachment& attachment : manager->attachmentsList(emailId)) {
                ourFiles << qMakePair(contentHash(getAttachmentAbsolutePath(attachment.relativeFilePath())),
                    attachment.name());
            }
            QString pythonFiles;
            const QString ourFilesText = files(ourFiles, theirs.value(QStringLiteral("files")).toArray(), &pythonFiles);
            const QString pythonText = theirs.value(QStringLiteral("text")).toString();
            const QString pythonHtml = theirs.value(QStringLiteral("html")).toString();
            const QList<QPair<QString, QPair<QString, QString>>> fields {
                { QStringLiteral("subject"), { email.subject(), theirs.value(QStringLiteral("subject")).toString() } },
                { QStringLiteral("from"), { email.fromAddress(), theirs.value(QStringLiteral("from")).toString() } },
                { QStringLiteral("to"),
                    { addresses(manager, emailId, Address::To), joined(theirs.value(QStringLiteral("to"))) } },
                { QStringLiteral("cc"),
                    { addresses(manager, emailId, Address::Cc), joined(theirs.value(QStringLiteral("cc"))) } },
                { QStringLiteral("date"),
                    { email.sendingDate().toUTC().toString(Qt::ISODate),
                        theirs.value(QStringLiteral("date")).toString() } },
                // Without plain text we give the HTML's text, which Python does not make: the HTML is compared.
                { QStringLiteral("text"),
                    { pythonText.isEmpty() && !pythonHtml.isEmpty() ? pythonText : lfText(email.emailText()),
                        pythonText } },
                { QStringLiteral("html"), { lfText(email.emailHtml()), pythonHtml } },
                { QStringLiteral("files"), { ourFilesText, pythonFiles } },
            };
            for (const auto& field : fields) {
                const QString key = name + QLatin1Char('/') + field.first;
                if (field.second.first == field.second.second) {
                    continue;
                }
                differing.insert(key);
                if (!justified.contains(key)) {
                    mismatches << key + QStringLiteral(":\n  ours   ") + field.second.first.left(600)
                            + QStringLiteral("\n  Python ") + field.second.second.left(600);
                }
            }
        }
        for (const Justified& row : kJustified) {
            const QString key = QLatin1String(row.message) + QLatin1Char('/') + QLatin1String(row.field);
            // The rows of other work go once that work has landed.
            if (!differing.contains(key) && row.reason != kDateWork) {
                mismatches << key + QStringLiteral(": justified in the table but no longer different");
            }
        }
        for (const QString& mismatch : qAsConst(mismatches)) {
            qWarning().noquote() << mismatch;
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(QStringLiteral("%1 differences, each above").arg(mismatches.size())));
    }
};

QTEST_MAIN(TestE2eCorpus)
#include "tst_e2e_corpus.moc"
