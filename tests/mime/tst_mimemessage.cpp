/*
 * Checks the message value class by setting fields and reading them back: defaults, copies, stored
 * codes, attachment order, and the ids and dates taken from header text. QtTest runs a slot once
 * for each row of its namesake ending in _data, and the messages under test are local to one run.
 * What could leak from one run to the next is the process locale and the TZ variable, so
 * headerDates() sets both again before its first check.
 */
#include "database/attachment.h"
#include "mime/mimemessage.h"

#include <QtTest>

// The two enums are converted through their numbers. If one is renumbered the build stops here;
// otherwise inline images would turn into ordinary files, or the reverse, without an error.
static_assert(int(MimeAttachment::Inline) == int(Attachment::Inline), "attachment kinds are copied by number");
static_assert(int(MimeAttachment::Regular) == int(Attachment::Regular), "attachment kinds are copied by number");

namespace {
MimeAttachment attachment(const QString& name, MimeAttachment::AttachmentType type)
{
    MimeAttachment a;
    a.setFileName(name);
    // Only a string is built: a.pdf gets /files/a/b/a.pdf. No such file is created, so nothing may
    // try to open it.
    a.setContentFileName(QStringLiteral("/files/a/b/") + name);
    a.setType(type);
    return a;
}

// Keeps list order, so one QCOMPARE of the result checks count, names and order together.
QStringList fileNames(const QList<MimeAttachment>& attachments)
{
    QStringList names;
    for (const MimeAttachment& a : attachments) {
        names << a.fileName();
    }
    return names;
}
} // namespace

class TestMimeMessage : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        const MimeMessage m;
        QCOMPARE(m.importance(), NormalImportance);
        QCOMPARE(m.type(), Inbox);
        QVERIFY(!m.isSpam() && !m.isFavorite() && !m.isNeedEncrypted() && !m.isDecryptFailed());
        QCOMPARE(m.profileId(), 0);
        QCOMPARE(m.emailId(), 0);
        QVERIFY(m.sentDate().isNull() && m.receivedDate().isNull());
        QVERIFY(m.toAddresses().isEmpty() && m.ccAddresses().isEmpty() && m.bccAddresses().isEmpty());
        QVERIFY(m.attachments().isEmpty() && m.inReplyTo().isEmpty() && m.references().isEmpty());
        QCOMPARE(MimeAttachment().type(), MimeAttachment::Regular);
    }

    // Values travel between the SMTP job and the sender as copies, also through queued signals.
    void copiesKeepEveryField()
    {
        // The fields checked in defaults() get a value other than their default here (profile 3
        // instead of 0, Sent instead of Inbox), so one that a copy loses shows up as its default.
        MimeMessage m;
        m.setFromAddress(QStringLiteral("Ann <ann@example.org>"));
        m.setSubject(QStringLiteral("Hi"));
        m.setEmailText(QStringLiteral("text"));
        m.setEmailHtml(QStringLiteral("<p>html</p>"));
        m.setToAddresses({ QStringLiteral("bob@example.org"), QStringLiteral("Cy <cy@example.org>") });
        m.setCcAddresses({ QStringLiteral("cc@example.org") });
        m.setBccAddresses({ QStringLiteral("bcc@example.org") });
        m.setSentDate(QDateTime(QDate(2014, 6, 3), QTime(12, 5, 9), Qt::UTC));
        m.setReceivedDate(QDateTime(QDate(2014, 6, 4), QTime(1, 2, 3), Qt::UTC));
        m.addAttachment(attachment(QStringLiteral("a.pdf"), MimeAttachment::Regular));
        m.setUuid(QStringLiteral("UID1"));
        m.setProfileId(3);
        m.setEmailId(42);
        m.setNeedEncrypted(true);
        m.setDecryptFailed(true);
        m.setMimeFileName(QStringLiteral("/data/3/x"));
        m.setSpam(true);
        m.setFavorite(true);
        m.setImportance(HighImportance);
        m.setType(Sent);
        // Set with brackets and read back without them, which is why the loop compares the literal
        // id@host.
        m.setMessageId(QStringLiteral("<id@host>"));
        m.setInReplyTo(QStringList { QStringLiteral("p@host") });
        m.setReferences(QStringList { QStringLiteral("r1@host"), QStringLiteral("p@host") });

        MimeMessage assigned;
        // A separate statement, so that the assignment operator runs; an initializer would call
        // the copy constructor, which the loop already covers.
        assigned = m;
        // Storing the message in a QVariant copies it through its meta type, as the arguments of a
        // queued signal are.
        const QVariant queued = QVariant::fromValue(m);
        for (const MimeMessage& c : { MimeMessage(m), assigned, queued.value<MimeMessage>() }) {
            QCOMPARE(c.fromAddress(), m.fromAddress());
            QCOMPARE(c.subject(), m.subject());
            QCOMPARE(c.emailText(), m.emailText());
            QCOMPARE(c.emailHtml(), m.emailHtml());
            QCOMPARE(c.toAddresses(), m.toAddresses());
            QCOMPARE(c.ccAddresses(), m.ccAddresses());
            QCOMPARE(c.bccAddresses(), m.bccAddresses());
            QCOMPARE(c.sentDate(), m.sentDate());
            QCOMPARE(c.receivedDate(), m.receivedDate());
            QCOMPARE(fileNames(c.attachments()), QStringList { QStringLiteral("a.pdf") });
            QCOMPARE(c.uuid(), m.uuid());
            QCOMPARE(c.profileId(), 3);
            QCOMPARE(c.emailId(), 42);
            QVERIFY(c.isNeedEncrypted() && c.isDecryptFailed() && c.isSpam() && c.isFavorite());
            QCOMPARE(c.mimeFileName(), m.mimeFileName());
            QCOMPARE(c.importance(), HighImportance);
            QCOMPARE(c.type(), Sent);
            QCOMPARE(c.messageId(), QStringLiteral("id@host"));
            QCOMPARE(c.inReplyTo(), m.inReplyTo());
            QCOMPARE(c.references(), m.references());
        }
        // Queued connections look argument types up by name, so the name itself has to resolve.
        QVERIFY(QMetaType::type("MimeMessage") != QMetaType::UnknownType);
    }

    // Stored codes outside the known set stay as they are (fixed underlying types).
    void importanceAndTypeStoredUnchanged_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("low") << 0;
        QTest::newRow("normal") << 1;
        QTest::newRow("high") << 2;
        QTest::newRow("unknown") << 7;
    }
    void importanceAndTypeStoredUnchanged()
    {
        QFETCH(int, code);
        MimeMessage m;
        m.setImportance(static_cast<MessageImportance>(code));
        m.setType(static_cast<EmailType>(code));
        // Compared as numbers, because 7 has no named value to compare with.
        QCOMPARE(int(m.importance()), code);
        QCOMPARE(int(m.type()), code);
    }

    void inlineAttachmentsComeFirst()
    {
        MimeMessage m;
        m.addAttachment(attachment(QStringLiteral("r1"), MimeAttachment::Regular));
        m.addAttachment(attachment(QStringLiteral("odd"), static_cast<MimeAttachment::AttachmentType>(5)));
        m.addAttachment(attachment(QStringLiteral("i1"), MimeAttachment::Inline));
        // The inline file moves to the front although it was added last; the others keep the order
        // of adding, and the unknown kind 5 counts as not inline. The extra parentheses keep the
        // macro from splitting the list at its commas.
        QCOMPARE(fileNames(m.attachments()), (QStringList { "i1", "r1", "odd" }));
        QCOMPARE(fileNames(m.inlineAttachments()), QStringList { "i1" });
    }

    void messageId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("no brackets") << "abc@host" << "abc@host";
        QTest::newRow("one id") << " <abc@host> " << "abc@host";
        QTest::newRow("first of two") << "<a@h> <b@h>" << "a@h";
        // With an opening bracket but no closing one there is no id at all, unlike text without
        // brackets, which is taken whole.
        QTest::newRow("unclosed") << "<abc@host" << "";
        // CR and LF each become one blank, hence two blanks after the a. The id then holds no line
        // break that could begin another header field.
        QTest::newRow("control characters") << QStringLiteral("<a\r\nX-Evil: 1@h>") << "a  X-Evil: 1@h";
    }
    void messageId()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        MimeMessage m;
        m.setMessageId(text);
        QCOMPARE(m.messageId(), id);
    }

    void idLists_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("two ids") << "<a@h> <b@h>" << QStringList { "a@h", "b@h" };
        QTest::newRow("folded") << "<a@h>\r\n\t<b@h>" << QStringList { "a@h", "b@h" };
        // A list needs brackets to tell its ids apart, so bare words give none here, whereas
        // setMessageId() accepts them.
        QTest::newRow("no brackets") << "a@h b@h" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("control in id") << QStringLiteral("<a\nb@h>") << QStringList { "a b@h" };
    }
    void idLists()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, ids);
        MimeMessage m;
        // Both fields start with an old id, so the second call must replace and not append. The
        // rows that expect an empty list also show that a text without ids clears the field.
        m.setReferences(QStringLiteral("<old@h>"));
        m.setInReplyTo(QStringLiteral("<old@h>"));
        m.setReferences(value);
        m.setInReplyTo(value);
        QCOMPARE(m.references(), ids);
        QCOMPARE(m.inReplyTo(), ids);
    }

    void headerDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc");
        const QDate day(2014, 6, 3);
        // The offset is subtracted from the clock time: 14:05:09 at +0200 is 12:05:09 UTC, and at
        // -0130 it is 15:35:09.
        QTest::newRow("weekday, plus zone") << "Tue, 3 Jun 2014 14:05:09 +0200" << QDateTime(day, QTime(12, 5, 9), Qt::UTC);
        QTest::newRow("no weekday, minus zone") << "3 Jun 2014 14:05:09 -0130" << QDateTime(day, QTime(15, 35, 9), Qt::UTC);
        QTest::newRow("zone across midnight") << "Tue, 03 Jun 2014 00:30:00 +0100"
                                              << QDateTime(QDate(2014, 6, 2), QTime(23, 30), Qt::UTC);
        QTest::newRow("no zone") << "Tue, 3 Jun 2014 14:05:09" << QDateTime(day, QTime(14, 5, 9), Qt::UTC);
        QTest::newRow("zone comment") << "Tue, 3 Jun 2014 14:05:09 +0200 (CEST)" << QDateTime(day, QTime(12, 5, 9), Qt::UTC);
        // The plus sign inside the comment must not be taken for the start of the zone.
        QTest::newRow("minus zone, plus in comment") << "3 Jun 2014 14:05:09 -0130 (a+b)"
                                                     << QDateTime(day, QTime(15, 35, 9), Qt::UTC);
        // Obsolete and lenient forms, read as Python's email package reads them (more in tst_headerdate).
        QTest::newRow("zone name") << "Tue, 3 Jun 2014 14:05:09 GMT" << QDateTime(day, QTime(14, 5, 9), Qt::UTC);
        QTest::newRow("no seconds") << "Tue, 3 Jun 2014 14:05 +0200" << QDateTime(day, QTime(12, 5), Qt::UTC);
        QTest::newRow("two-digit year") << "Tue, 3 Jun 14 14:05:09 +0200" << QDateTime(day, QTime(12, 5, 9), Qt::UTC);
        QTest::newRow("zone without blank") << "Tue, 3 Jun 2014 14:05:09+0200" << QDateTime(day, QTime(12, 5, 9), Qt::UTC);
        // 02 hours and 70 minutes make 3:10, so 14:05:09 becomes 10:55:09.
        QTest::newRow("offset minutes above 59") << "Tue, 3 Jun 2014 14:05:09 +0270"
                                                 << QDateTime(day, QTime(10, 55, 9), Qt::UTC);
        // The digits are read as one number whose last two places are minutes: +02 is two minutes,
        // giving 14:03:09, and +02000 in the next row is 20 hours, giving 18:05:09 the day before.
        QTest::newRow("short offset") << "Tue, 3 Jun 2014 14:05:09 +02" << QDateTime(day, QTime(14, 3, 9), Qt::UTC);
        QTest::newRow("long offset") << "Tue, 3 Jun 2014 14:05:09 +02000"
                                     << QDateTime(QDate(2014, 6, 2), QTime(18, 5, 9), Qt::UTC);
        QTest::newRow("offset of a day") << "Tue, 3 Jun 2014 14:05:09 +2400" << QDateTime();
        QTest::newRow("no such day") << "31 Feb 2014 14:05:09 +0200" << QDateTime();
        // The test runs with a German default locale, where this month name would be valid; the
        // row fails if that locale is ever used for reading.
        QTest::newRow("month in German") << "3 Mai 2014 14:05:09 +0200" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // 02:30 does not exist in Berlin that night; as a UTC reading it does.
        QTest::newRow("clock time the local zone skips") << "Sun, 30 Mar 2014 02:30:00 +0000"
                                                         << QDateTime(QDate(2014, 3, 30), QTime(2, 30), Qt::UTC);
    }
    void headerDates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        // Month names are read in the C locale, whatever the process locale is.
        // ... and whatever the local time zone is.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        qputenv("TZ", "Europe/Berlin");
        MimeMessage m;
        m.setSentDateStr(text);
        m.setReceivedDateStr(text);
        // Locale and TZ belong to the process, and a failing QCOMPARE leaves the function at once.
        // They are set back before the checks so that German and Berlin time do not reach later
        // rows.
        qputenv("TZ", "UTC");
        QLocale::setDefault(previous);
        QCOMPARE(m.sentDate(), utc);
        QCOMPARE(m.receivedDate(), utc);
        if (utc.isValid()) {
            // QDateTime compares instants, so 14:05:09 in Berlin would equal 12:05:09 UTC above.
            // The time spec and the clock time are therefore checked on their own.
            QCOMPARE(m.sentDate().timeSpec(), Qt::UTC);
            QCOMPARE(m.sentDate().time(), utc.time());
        } else {
            QVERIFY(m.sentDate().isNull());
        }
    }
};

QTEST_GUILESS_MAIN(TestMimeMessage)
#include "tst_mimemessage.moc"
