/*
 * Checks account name lookups by RegistryManager against a fake registry. Requests run
 * asynchronously and end in one of two signals, finished or error, which spies collect while the
 * test waits.
 */
#include "fakeregistrysetup.h"
#include "logcapture.h"
#include "registrymanager.h"
#include "trywait.h"

#include <QtTest>

class TestRegistryManager : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_fake;

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_fake));
        m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
    }

    void namesOfSeveralMembers()
    {
        // The first name holds a comma itself, so the value has to run up to LAST_NAME= and not
        // stop at the first comma.
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=ann@b.example"),
            QStringLiteral("OK: FIRST_NAME=Ann, Marie, LAST_NAME=Lee, DEVICE_TYPE=android"));
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=bob@b.example"), QStringLiteral("OK: DEVICE_TYPE=pro"));
        // A refusal that still carries a name, so that the log check below also covers the error
        // path.
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=who@b.example"),
            QStringLiteral("FAILED_NOT_EXISTS: FIRST_NAME=Zelphine,"));
        LogCapture log;
        RegistryManager manager;
        QSignalSpy finished(&manager, &RegistryManager::requestAccountNameFinished);
        QSignalSpy failed(&manager, &RegistryManager::requestAccountNameError);
        manager.requestAccountName(QStringLiteral("ann@b.example"));
        manager.requestAccountName(QStringLiteral("bob@b.example"));
        manager.requestAccountName(QStringLiteral("who@b.example"));
        // The replies may come in any order, so the test waits for three results in total and then
        // looks them up by address.
        QTRY_COMPARE(finished.count() + failed.count(), 3);

        QMap<QString, QStringList> names;
        for (const QList<QVariant>& args : qAsConst(finished)) {
            names.insert(args.at(2).toString(), { args.at(0).toString(), args.at(1).toString() });
        }
        QCOMPARE(names.value(QStringLiteral("ann@b.example")), (QStringList { "Ann, Marie", "Lee" }));
        // A member without names is a success with two empty strings, not an error.
        QCOMPARE(names.value(QStringLiteral("bob@b.example")), (QStringList { "", "" }));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("requested user does not exists"));
        // Names reach the caller, never the log.
        QCOMPARE(log.linesWithAny({ "Marie", "Zelphine" }), QStringList());
    }

    void networkFailureIsReported()
    {
        m_fake.setMode(FakeRegistry::ForeignCa);
        RegistryManager manager;
        QSignalSpy failed(&manager, &RegistryManager::requestAccountNameError);
        manager.requestAccountName(QStringLiteral("ann@b.example"));
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("ssl error occured"));
        // There is no init() here to do this, so the mode must be set back for any test added
        // after this one.
        m_fake.setMode(FakeRegistry::Normal);
    }
};

QTEST_MAIN(TestRegistryManager)
#include "tst_registrymanager.moc"
