/*
 * Checks that a mail envelope hands back the sender, recipients, content path and key put into it,
 * and that copies of it do not affect one another. Two helpers serve the test slots: one builds a
 * filled envelope, the other flattens its three recipient lists into one ordered list. Qt Test
 * runs the private slots by itself, and a slot whose name ends in _data supplies the rows for its
 * namesake. The slots share no state, so their order does not matter.
 */
#include "mime/qxtmailmessage.h"

#include <QtTest>

namespace {
// An envelope as the content builder makes it for one message.
QxtMailMessage fixture()
{
    QxtMailMessage envelope;
    envelope.setSender(QStringLiteral("Ann Lee <ann@example.org>"));
    envelope.setSubject(QStringLiteral("Hello"));
    envelope.addRecipient(QStringLiteral("bob@example.org"), QxtMailMessage::To);
    envelope.addRecipient(QStringLiteral("Cy <cy@example.org>"), QxtMailMessage::To);
    envelope.addRecipient(QStringLiteral("cc@example.org"), QxtMailMessage::Cc);
    envelope.addRecipient(QStringLiteral("bcc@example.org"), QxtMailMessage::Bcc);
    envelope.setContentFilePath(QStringLiteral("/data/1/202cb962ac59075b964b07152d234b70"));
    envelope.setKey(QByteArray(64, 'a'));
    return envelope;
}

// What the SMTP client sends to: To, then Cc, then Bcc.
QStringList forwardPaths(const QxtMailMessage& envelope)
{
    return envelope.recipients(QxtMailMessage::To) + envelope.recipients(QxtMailMessage::Cc)
        + envelope.recipients(QxtMailMessage::Bcc);
}
} // namespace

class TestQxtMailMessage : public QObject
{
    Q_OBJECT

private slots:
    void empty()
    {
        const QxtMailMessage envelope;
        QVERIFY(envelope.sender().isEmpty());
        QVERIFY(envelope.contentFilePath().isEmpty());
        QVERIFY(envelope.key().isEmpty());
        QVERIFY(forwardPaths(envelope).isEmpty());
    }

    void whatTheSmtpClientReads()
    {
        const QxtMailMessage envelope = fixture();
        QCOMPARE(envelope.sender(), QStringLiteral("Ann Lee <ann@example.org>"));
        // The parentheses around the braced list are needed: without them the preprocessor would
        // split it at its commas into extra macro arguments.
        QCOMPARE(forwardPaths(envelope),
            (QStringList { "bob@example.org", "Cy <cy@example.org>", "cc@example.org", "bcc@example.org" }));
        QCOMPARE(envelope.contentFilePath(), QStringLiteral("/data/1/202cb962ac59075b964b07152d234b70"));
        QCOMPARE(envelope.key(), QByteArray(64, 'a'));
    }

    void recipientTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("listedAs");
        QTest::newRow("To") << 0 << 0;
        QTest::newRow("Cc") << 1 << 1;
        QTest::newRow("Bcc") << 2 << 2;
        // Out-of-range rows pin the fallback: 7 and -1 must both land in the To list.
        QTest::newRow("other value counts as To") << 7 << 0;
        QTest::newRow("negative value counts as To") << -1 << 0;
    }
    void recipientTypes()
    {
        QFETCH(int, type);
        QFETCH(int, listedAs);
        QxtMailMessage envelope;
        envelope.addRecipient(QStringLiteral("a@x.org"), static_cast<QxtMailMessage::RecipientType>(type));
        // Adding the same address twice shows that duplicates are kept, not merged.
        envelope.addRecipient(QStringLiteral("a@x.org"), static_cast<QxtMailMessage::RecipientType>(type));
        // Looks at all three lists, so a misfiled address shows up too. For type 7, list 0 must
        // hold both entries while 1 and 2 stay empty.
        for (int t = 0; t < 3; ++t) {
            const QStringList expected
                = t == listedAs ? QStringList { QStringLiteral("a@x.org"), QStringLiteral("a@x.org") } : QStringList();
            QCOMPARE(envelope.recipients(static_cast<QxtMailMessage::RecipientType>(t)), expected);
        }
        // Reading must map the raw value as adding does: recipients(7) also returns the two To
        // entries.
        QCOMPARE(envelope.recipients(static_cast<QxtMailMessage::RecipientType>(type)).size(), 2);
    }

    // The SMTP client queues a copy; later changes on either side stay on that side.
    void queuedCopyIsIndependent()
    {
        QList<QxtMailMessage> queue;
        {
            // The inner scope destroys this envelope before the queue is checked, so the queued
            // copy must outlive its source.
            QxtMailMessage callers = fixture();
            queue.append(callers);
            callers.setContentFilePath(QStringLiteral("/elsewhere"));
            callers.setKey(QByteArray());
            callers.addRecipient(QStringLiteral("late@example.org"), QxtMailMessage::Bcc);
            QCOMPARE(callers.recipients(QxtMailMessage::Bcc).size(), 2);
        }
        QxtMailMessage& queued = queue.first();
        QCOMPARE(queued.contentFilePath(), fixture().contentFilePath());
        QCOMPARE(queued.key(), QByteArray(64, 'a'));
        QCOMPARE(forwardPaths(queued), forwardPaths(fixture()));

        // Now the other direction: the copy is taken first, then the queued element is changed
        // through the reference.
        const QxtMailMessage before = queued;
        queued.setSender(QStringLiteral("other@example.org"));
        QCOMPARE(before.sender(), QStringLiteral("Ann Lee <ann@example.org>"));

        // Covers assignment to an existing object, as opposed to copy construction above.
        QxtMailMessage assigned;
        assigned = before;
        assigned.setKey(QByteArray("b"));
        QCOMPARE(before.key(), QByteArray(64, 'a'));
        QCOMPARE(assigned.sender(), before.sender());
    }
};

QTEST_GUILESS_MAIN(TestQxtMailMessage)
#include "tst_qxtmailmessage.moc"
