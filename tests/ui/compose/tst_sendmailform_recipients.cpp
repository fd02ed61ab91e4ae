#include "aiosmtpdserver.h"
#include "dbtestutils.h"
#include "dovecotserver.h"
#include "e2efixture.h"
#include "keyboardtyping.h"
#include "trywait.h"

#include "engine/manager.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using namespace EngineTest;

namespace {

const QString kOwn = QStringLiteral("me@outside.example");

// A message whose sender's display name is an address, to the user and to another such name,
// with a name holding a comma in Cc.
const QByteArray kReceived = "From: \"ann@old.example\" <ann@new.example>\r\n"
                             "To: me@outside.example, \"bob@x.example\" <carol@example.org>\r\n"
                             "Cc: \"Smith, Ann\" <ann@example.org>\r\n"
                             "Subject: Plans\r\n"
                             "Message-ID: <plans@new.example>\r\n"
                             "Date: Sat, 12 Dec 2026 10:00:00 +0000\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                             "See you there.\r\n";

// From a sender whose name, an encoded word, holds a comma.
const QByteArray kEncodedName = "From: =?utf-8?q?M=C3=BCller=2C_J=C3=B6rg?= <j@x.example>\r\n"
                                "To: me@outside.example\r\n"
                                "Subject: Invoice\r\n"
                                "Message-ID: <invoice@x.example>\r\n"
                                "Date: Sat, 12 Dec 2026 11:00:00 +0000\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                "Attached.\r\n";

// A field of the message as Python reads it: "to:name|address" each.
QStringList fieldEntries(const QJsonObject& read, const char* field)
{
    QStringList entries;
    for (const QJsonValue& pair : read.value(QLatin1String(field)).toArray()) {
        entries << QLatin1String(field) + QLatin1Char(':') + pair.toArray().at(0).toString() + QLatin1Char('|')
                + pair.toArray().at(1).toString();
    }
    return entries;
}

} // namespace

// Recipients whose display names look like addresses or hold commas, typed into the compose window
// or taken over by a reply: a real SMTP server (aiosmtpd) is given the address in the angle
// brackets, the message it receives names them as typed, and the Sent copy keeps the same rows.
class TestSendMailFormRecipients : public QObject
{
    Q_OBJECT

private:
    E2eFixture m_engine;
    DovecotServer m_dovecot;
    AiosmtpdServer m_smtp;
    int m_account = 0;
    // The received messages by subject.
    QHash<QString, int> m_received;

    // The id of the account's newest Sent message, its rows in `rows` ("address|alias|kind",
    // sorted); 0 when there is none.
    static int lastSent(int account, QStringList* rows)
    {
        DbTest::TestDbManager db;
        if (!db.initDb()) {
            return 0;
        }
        QSqlQuery query(db.db());
        query.exec(QStringLiteral("SELECT max(id) FROM email WHERE type = 2 AND profile_id = %1").arg(account));
        const int id = query.next() ? query.value(0).toInt() : 0;
        rows->clear();
        for (const Address& address : Manager::instance()->addressesList(id)) {
            *rows << QStringLiteral("%1|%2|%3").arg(address.address(), address.alias()).arg(address.type());
        }
        rows->sort();
        return id;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_smtp.start(&error), qPrintable(error));
        QVERIFY2(m_engine.start(&error), qPrintable(error));
        m_account = m_engine.addExternalAccount(kOwn, m_dovecot.pop3Port(), DovecotServer::kUser,
            DovecotServer::kPassword, m_smtp.port(), AiosmtpdServer::kUser, AiosmtpdServer::kPassword);
        QVERIFY(m_account > 0);
        QVERIFY(m_dovecot.addMessage(kReceived));
        QVERIFY(m_dovecot.addMessage(kEncodedName));
        QList<int> stored;
        QVERIFY(m_engine.fetch(m_account, 2, &stored));
        QCOMPARE(stored.size(), 2);
        for (const int id : qAsConst(stored)) {
            m_received.insert(Manager::instance()->email(id).subject(), id);
        }
        // Nothing here may ask; a question would be a failure.
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest& request) {
            qWarning() << "asked:" << request.text;
            return QMessageBox::No;
        });
    }

    void cleanupTestCase() { DialogSeam::setMessageBoxResponder({}); }

    void send_data()
    {
        QTest::addColumn<int>("answer"); // -1 a new message, else SendMailForm::Reply or ReplyAll
        QTest::addColumn<QString>("answered"); // the subject of the message answered
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QStringList>("envelope"); // sorted
        QTest::addColumn<QStringList>("fields"); // as Python reads the message received
        QTest::addColumn<QStringList>("rows"); // of the Sent copy
        // Cc goes out as bare addresses.
        const QStringList threeFields { "to:bob@x.example|carol@example.org", "to:ann@old.example|ann@new.example",
            "cc:|ann@example.org" };
        const QStringList threeRows { "ann@example.org|Smith, Ann|1", "ann@new.example|ann@old.example|0",
            "carol@example.org|bob@x.example|0" };
        const QStringList threeAddresses { "ann@example.org", "ann@new.example", "carol@example.org" };
        QTest::newRow("typed: names that look like addresses, a name with a comma")
            << -1 << ""
            << "bob@x.example <carol@example.org>, \"ann@old.example\" <ann@new.example>"
            << "\"Smith, Ann\" <ann@example.org>" << threeAddresses << threeFields << threeRows;
        QTest::newRow("typed: a name with a comma, unquoted")
            << -1 << ""
            << "Doe, John <j@d.org>"
            << "" << QStringList { "j@d.org" } << QStringList { "to:Doe, John|j@d.org" }
            << QStringList { "j@d.org|Doe, John|0" };
        QTest::newRow("Reply to a sender named by an address")
            << int(SendMailForm::Reply) << "Plans"
            << ""
            << "" << QStringList { "ann@new.example" } << QStringList { "to:ann@old.example|ann@new.example" }
            << QStringList { "ann@new.example|ann@old.example|0" };
        QTest::newRow("Reply all") << int(SendMailForm::ReplyAll) << "Plans"
                                   << ""
                                   << "" << threeAddresses
                                   << QStringList { threeFields.at(1), threeFields.at(0), threeFields.at(2) }
                                   << threeRows;
        QTest::newRow("Reply to a sender whose encoded name holds a comma")
            << int(SendMailForm::Reply) << "Invoice"
            << ""
            << "" << QStringList { "j@x.example" } << QStringList { "to:M\u00fcller, J\u00f6rg|j@x.example" }
            << QStringList { "j@x.example|M\u00fcller, J\u00f6rg|0" };
    }

    // Send: the envelope holds the bracketed addresses, never an address of a display name; the
    // To header names each recipient as written; the Sent copy's rows hold address and name apart.
    void send()
    {
        QFETCH(int, answer);
        QFETCH(QString, answered);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QStringList, envelope);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, rows);
        const int before = m_smtp.messageCount();
        QStringList sentRows;
        const int sentBefore = lastSent(m_account, &sentRows);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        if (answer < 0) {
            form->fillProfiles(m_account);
        } else {
            QVERIFY(m_received.contains(answered));
            form->setMessage(m_received.value(answered), SendMailForm::MessageType(answer));
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        if (answer < 0) {
            typeKeys(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo")), to);
            typeKeys(form->findChild<QLineEdit*>(QStringLiteral("lineEditCc")), cc);
            typeKeys(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject")), QStringLiteral("Names"));
            form->findChild<WysiwygEditor*>()->setHtml(QStringLiteral("<p>Hello.</p>"), QUrl());
        }
        auto* send = form->findChild<QToolButton*>(QStringLiteral("sendButton"));
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_smtp.messageCount(), before + 1, 60000);

        QStringList given = m_smtp.recipients(before);
        given.sort();
        QCOMPARE(given, envelope);

        QProcess python;
        python.start(
            QStringLiteral("/usr/bin/python3"), { QStringLiteral(ADDRESS_FIELDS_SCRIPT), m_smtp.messagePath(before) });
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(fieldEntries(read, "to") + fieldEntries(read, "cc"), fields);
        QCOMPARE(read.value(QStringLiteral("defects")).toArray(), QJsonArray());

        QVERIFY(TryWait::until([&] { return lastSent(m_account, &sentRows) > sentBefore; }));
        QCOMPARE(sentRows, rows);
    }
};

QTEST_MAIN(TestSendMailFormRecipients)
#include "tst_sendmailform_recipients.moc"
