/*
 * Runs a profile synchronizer worker against a fake registry and a real test database, and checks
 * which accounts it asks about and which names it stores. One worker goes through three stages in
 * order: a first pass started by a zero delay, a pass forced by hand whose requests are refused,
 * and repeated passes on a short timer. The stages share the database, the fake's request log and
 * the event recorder, so the later checks build on the names and counts left by the first pass.
 */
#include "engine/profilesynchronizerworker.h"
#include "eventrecorder.h"
#include "fakeregistrysetup.h"
#include "registrymanager.h"
#include "share/bus/events/profileupdatedevent.h"
#include "workerfixture.h"

#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace WorkerFixture;

namespace {
// Milliseconds, an upper limit only: the waits end as soon as their condition holds.
const int kTimeout = 10000;

// The same text serves as the key for a canned reply and as the entry counted in the fake's
// request log, so it must match what the worker sends exactly.
QString line(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}
} // namespace

class TestProfileSynchronizerWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { removeDatabase(); }
    void namesFollowTheRegistry();

private:
    // Returns the new row's id, or 0 when the insert fails, so a call can stand directly inside
    // QVERIFY.
    int addNamed(const QString& email, const QString& first, const QString& last, bool active = true)
    {
        Profile profile(email, first, last, email, true, active, 0, 0, 3);
        return m_db->addProfile(&profile) ? profile.id() : 0;
    }

    FakeRegistry m_fake;
    std::unique_ptr<TestDbManager> m_db;
};

void TestProfileSynchronizerWorker::initTestCase()
{
    QVERIFY(useFakeRegistry(m_fake));
    m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
    m_db = freshDatabase();
}

void TestProfileSynchronizerWorker::namesFollowTheRegistry()
{
    const QString changed = QStringLiteral("ann@brevant.example");
    const QString same = QStringLiteral("bob@brevant.example");
    const QString pro = QStringLiteral("pro@brevant.example");
    const QString outside = QStringLiteral("ext@other.example");
    const QString inactive = QStringLiteral("off@brevant.example");
    const int changedId = addNamed(changed, QStringLiteral("Ann"), QStringLiteral("Old"));
    QVERIFY(changedId);
    QVERIFY(addNamed(same, QStringLiteral("Bob"), QStringLiteral("Stone")));
    QVERIFY(addNamed(pro, QStringLiteral("P"), QStringLiteral("R")));
    QVERIFY(addNamed(outside, QStringLiteral("E"), QStringLiteral("X")));
    QVERIFY(addNamed(inactive, QStringLiteral("O"), QStringLiteral("F"), false));
    m_fake.setReply(line(changed), QStringLiteral("OK: FIRST_NAME=Ann, LAST_NAME=Lee, DEVICE_TYPE=android"));
    m_fake.setReply(line(same), QStringLiteral("OK: FIRST_NAME=Bob, LAST_NAME=Stone, DEVICE_TYPE=ios"));
    // The pro and inactive replies carry names unlike the stored ones, so applying either by
    // mistake would show up as a change.
    m_fake.setReply(line(pro), QStringLiteral("OK: FIRST_NAME=New, LAST_NAME=Name, DEVICE_TYPE=pro"));
    m_fake.setReply(line(inactive), QStringLiteral("OK: FIRST_NAME=New, LAST_NAME=Name, DEVICE_TYPE=android"));
    EventRecorder recorder({ &ProfileUpdatedEvent::staticMetaObject });

    ProfileSynchronizerWorker worker;
    // The worker's own registry object is reached through the QObject tree, so the spies see its
    // real signals; they are attached before the delay is set.
    auto* registry = worker.findChild<RegistryManager*>();
    QVERIFY(registry);
    QSignalSpy answered(registry, &RegistryManager::requestAccountNameFinished);
    QSignalSpy refused(registry, &RegistryManager::requestAccountNameError);
    worker.setFirstDelay(0);
    // Two name answers are due, for Ann and Bob.
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, kTimeout);

    // One event, for the account whose last name changed; both names are stored.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events().size(), 1, kTimeout);
    const Profile updated = recorder.recorded<ProfileUpdatedEvent>().first()->profile();
    QCOMPARE(updated.id(), changedId);
    QCOMPARE(updated.firstName() + '|' + updated.lastName(), QStringLiteral("Ann|Lee"));
    const Profile stored = m_db->profile(changedId);
    QCOMPARE(stored.firstName() + '|' + stored.lastName(), QStringLiteral("Ann|Lee"));
    // The mobile accounts are asked for the type and the names; the pro one for its type only;
    // the outside and the inactive ones not at all.
    const QStringList requests = m_fake.requests();
    QCOMPARE(requests.count(line(changed)), 2);
    QCOMPARE(requests.count(line(same)), 2);
    QCOMPARE(requests.count(line(pro)), 1);
    QCOMPARE(requests.count(line(outside)) + requests.count(line(inactive)), 0);

    // A refused request changes nothing and reports nothing (the type is known by now).
    m_fake.clearRecords();
    // The refusal carries names on purpose: the last name must still be Lee afterwards, not Zed.
    m_fake.setReply(line(changed), QStringLiteral("FAILED_SERVER_ERROR: FIRST_NAME=Zed, LAST_NAME=Zed"));
    m_fake.setReply(line(same), QStringLiteral("FAILED_SERVER_ERROR"));
    worker.onTimerEvent();
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 2, kTimeout);
    QCOMPARE(m_db->profile(changedId).lastName(), QStringLiteral("Lee"));
    // The recorder was not reset, so the one event is still that of the first pass.
    QCOMPARE(recorder.events().size(), 1);

    // The hourly period, shortened: passes come again after start().
    m_fake.clearRecords();
    worker.setInterval(300);
    worker.start();
    // The log was cleared first, as the two requests of the first pass would already satisfy this
    // condition.
    QTRY_VERIFY_WITH_TIMEOUT(m_fake.requests().count(line(changed)) >= 2, kTimeout);
    worker.stop();
}

QTEST_GUILESS_MAIN(TestProfileSynchronizerWorker)
#include "tst_profilesynchronizerworker.moc"
