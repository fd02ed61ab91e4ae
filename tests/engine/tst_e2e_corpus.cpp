#include "dovecotserver.h"
#include "e2efixture.h"
#include "e2emessagefacts.h"

#include "engine/manager.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QtTest>

using namespace EngineTest;

namespace {

// Where our reading differs from Python's on purpose, what we store (file name -> facts).
const QHash<QString, QString> kOursDiffers {
    // A control character of a header becomes a blank (here the tab that went on a folded line).
    { QStringLiteral("header-folded-subject"),
        QStringLiteral("A subject that is folded over two lines and a third | Ann Lee <ann@outside.example> | ") },
    // A group in From is read as a list of mailboxes; the group's name sticks to the first.
    { QStringLiteral("header-group-sender"),
        QStringLiteral("Group sender | Team:ann@outside.example, bob@outside.example; | ") },
};

} // namespace

// Hand-made mail of every shape real mail takes goes from Dovecot through the receiver into the
// store: every message is stored, as Python's email package reads its file.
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
        QProcess script;
        script.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(CORPUS_SCRIPT), folder });
        QVERIFY(script.waitForFinished(30000) && script.exitCode() == 0);
        QStringList paths;
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
            paths << QDir(folder).filePath(name);
        }
        QVERIFY(paths.size() >= 50);
        const QJsonArray parsed = MimeTest::parseFilesWithPython(paths);
        QCOMPARE(parsed.size(), paths.size());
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

        // Paired by Message-ID; the one message without it gets a new one and is the one left.
        const auto bare = [](const QString& id) { return id.trimmed().remove(QLatin1Char('<')).remove(QLatin1Char('>')); };
        QHash<QString, QString> byMessageId;
        for (int emailId : qAsConst(stored)) {
            byMessageId.insert(bare(m_engine.manager()->email(emailId).messageId()),
                storedFacts(m_engine.manager(), emailId, true));
        }
        QStringList mismatches;
        QString withoutId;
        for (int i = 0; i < paths.size(); ++i) {
            const QJsonObject message = parsed.at(i).toObject();
            const QString name = QFileInfo(paths.at(i)).completeBaseName().section(QLatin1Char('-'), 1);
            const QString messageId = bare(MimeTest::headerValues(message, QStringLiteral("Message-ID")).value(0));
            const QString expected = kOursDiffers.value(name, pythonFacts(message, true));
            if (messageId.isEmpty()) {
                QVERIFY(withoutId.isEmpty());
                withoutId = expected;
                continue;
            }
            const QString actual = byMessageId.take(messageId);
            if (actual != expected) {
                mismatches << name + QStringLiteral(":\n  ours   ") + actual + QStringLiteral("\n  Python ") + expected;
            }
        }
        QCOMPARE(byMessageId.size(), 1);
        QCOMPARE(byMessageId.begin().value(), withoutId);
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestE2eCorpus)
#include "tst_e2e_corpus.moc"
