/*
 * Checks the defaults of the plain records, that changing a copy leaves its source alone, and
 * which account types count as Pro or HIPAA. No database is opened, and each test builds its own
 * records. Qt Test pairs accountTypeTests() with its _data function by name and runs it once per
 * row.
 */
#include "database/connectionsettings.h"
#include "database/profile.h"
#include "share/registry/accounttype.h"

#include <QtTest>

// The value records the engine events carry.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // Id 0 marks a record as not valid; setting 7 makes it valid.
    void recordId()
    {
        Record record(0);
        QVERIFY(!record.isValid());
        record.setId(7);
        QCOMPARE(record.id(), 7);
        QVERIFY(record.isValid());
    }

    void profileDefaultsAndCopies()
    {
        const Profile empty;
        QCOMPARE(empty.id(), 0);
        QVERIFY(empty.name().isEmpty() && empty.email().isEmpty());
        QVERIFY(!empty.isBrevantMail() && !empty.isActiveProfile());
        QCOMPARE(empty.type(), int(AccountLookupFailed));

        Profile p(3, "n", "f", "l", "a@b.c", true, true, 4, 5, AccountMobile);
        Profile copy = p;
        // Only the copy changes: p must keep its address and id 3, while the copy still carries
        // the 5 it took from p.
        copy.setEmail(QStringLiteral("x@y.z"));
        copy.setId(9);
        QCOMPARE(p.email(), QStringLiteral("a@b.c"));
        QCOMPARE(p.id(), 3);
        QCOMPARE(copy.signatureIdRepliesForwards(), 5);
        // The constructor without an id leaves it at 0.
        QCOMPARE(Profile("n", "f", "l", "a@b.c", false, true, 0, 0, 2).id(), 0);
    }

    void accountTypeTests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("pro");
        QTest::addColumn<bool>("hipaa");
        for (int type = 0; type <= 5; ++type) {
            // Type 4 expects Pro only and type 5 HIPAA only; 0 to 3 expect neither.
            QTest::addRow("type %d", type) << type << (type == 4) << (type == 5);
        }
    }
    void accountTypeTests()
    {
        QFETCH(int, type);
        QFETCH(bool, pro);
        QFETCH(bool, hipaa);
        Profile p;
        p.setType(type);
        QCOMPARE(p.isProAccount(), pro);
        QCOMPARE(p.isHipaaAccount(), hipaa);
    }

    void connectionSettingsDefaultsAndCopies()
    {
        const ConnectionSettings empty;
        QCOMPARE(empty.id(), 0);
        QCOMPARE(empty.protocol(), ConnectionSettings::Smtp);
        QCOMPARE(empty.direction(), ConnectionSettings::Incoming);
        QCOMPARE(empty.type(), ConnectionSettings::Plain);
        QCOMPARE(empty.port(), 0);
        // isNull() is stricter than isEmpty(): a default of "" would fail here.
        QVERIFY(empty.host().isNull() && empty.username().isNull() && empty.password().isNull());

        const ConnectionSettings s(2, ConnectionSettings::Pop3, ConnectionSettings::Outgoing, "h", 995, "u", "p",
            ConnectionSettings::StartTls);
        ConnectionSettings copy(s);
        copy.setPassword(QStringLiteral("other"));
        QCOMPARE(s.password(), QStringLiteral("p"));
        QCOMPARE(copy.profileId(), 2);
        QCOMPARE(copy.type(), ConnectionSettings::StartTls);
        // Pins the enumerator's number, so reordering the enum in a way that moves it fails this
        // test.
        QCOMPARE(int(ConnectionSettings::StartTls), 2);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
