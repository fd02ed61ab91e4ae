/*
 * Checks how Progress stores one step of a mail transfer and reports it: direction and state
 * together pick the signal that publish() emits, and the ids, the text or the percentage become
 * its arguments. copy() carries a whole step from one object into another, so that a long-lived
 * record can be published after each step. The tests use objects of their own; only the live count
 * spans objects, so it is compared with a value taken first.
 */
#include "progress.h"

#include <QSignalSpy>
#include <QtTest>

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        Progress p(4);
        QCOMPARE(p.profileId(), 4);
        QCOMPARE(p.emailId(), 0);
        QCOMPARE(p.state(), Progress::ProgressFinished);
        QCOMPARE(p.direction(), Progress::Incoming);
        QCOMPARE(p.progressPercent(), 0);
        QVERIFY(p.errorString().isEmpty());
    }

    void publish_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariantList>("arguments");
        // Indexed by the numbers of the direction and state enums, so the order here must follow
        // theirs: [1][3] is outgoing progress.
        const QByteArray signalsByDirection[2][4] = {
            { SIGNAL(incomingStarted(int)), SIGNAL(incomingFinished(int)), SIGNAL(incomingError(int, QString)),
                SIGNAL(incomingProgress(int)) },
            { SIGNAL(outgoingStarted(int)), SIGNAL(outgoingFinished(int)), SIGNAL(outgoingError(int, QString)),
                SIGNAL(outgoingProgress(int)) },
        };
        // Matches the values set in publish(): started carries the profile id 3, finished the
        // email id 9, progress the percentage 40.
        const QVariantList argumentsByState[4] = { { 3 }, { 9 }, { 9, "boom" }, { 40 } };
        for (int direction = 0; direction < 2; ++direction) {
            for (int state = 0; state < 4; ++state) {
                QTest::addRow("direction %d state %d", direction, state)
                    << direction << state << signalsByDirection[direction][state] << argumentsByState[state];
            }
        }
        // The tables cover states 0 to 3 and directions 0 and 1, so 4 and 2 are the first values
        // outside. The empty signal name means that nothing may be emitted.
        QTest::newRow("state outside the table") << 0 << 4 << QByteArray() << QVariantList();
        QTest::newRow("direction outside the table") << 2 << 1 << QByteArray() << QVariantList();
    }
    void publish()
    {
        QFETCH(int, direction);
        QFETCH(int, state);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);

        Progress p(3);
        p.setDirection(static_cast<Progress::Direction>(direction));
        p.setState(static_cast<Progress::State>(state));
        p.setEmailId(9);
        p.setErrorString(QStringLiteral("boom"));
        p.setProgressPercent(40);

        // Count every signal, so that exactly one (or none) is emitted.
        QList<QSignalSpy*> spies;
        const QMetaObject* meta = p.metaObject();
        QSignalSpy* expectedSpy = nullptr;
        // Starts at methodOffset() to leave out the signals inherited from QObject. The spies are
        // made after the setters have run, so only signals from publish() are counted.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) {
                continue;
            }
            // QSignalSpy wants the signature as SIGNAL() writes it, with a "2" in front; the
            // meta-object gives it without.
            auto* spy = new QSignalSpy(&p, QByteArray("2" + method.methodSignature()).constData());
            spies << spy;
            if (!signal.isEmpty() && signal == "2" + method.methodSignature()) {
                expectedSpy = spy;
            }
        }
        p.publish();
        int total = 0;
        for (QSignalSpy* spy : spies) {
            total += spy->count();
        }
        QCOMPARE(total, signal.isEmpty() ? 0 : 1);
        if (expectedSpy) {
            QCOMPARE(expectedSpy->count(), 1);
            QCOMPARE(expectedSpy->takeFirst(), arguments);
        }
        qDeleteAll(spies);
    }

    void copyTakesAllValues()
    {
        Progress source(5);
        source.setEmailId(8);
        source.setState(Progress::ProgressError);
        source.setErrorString(QStringLiteral("failed"));
        source.setProgressPercent(12);
        source.setDirection(Progress::Outgoing);
        // Starts with another profile id, so the 5 below shows that copy() replaces that as well.
        Progress target(1);
        target.copy(&source);
        QCOMPARE(target.profileId(), 5);
        QCOMPARE(target.emailId(), 8);
        QCOMPARE(target.state(), Progress::ProgressError);
        QCOMPARE(target.errorString(), QStringLiteral("failed"));
        QCOMPARE(target.progressPercent(), 12);
        QCOMPARE(target.direction(), Progress::Outgoing);
    }

    // The engine's long-lived record takes each step whole: an error text stays until the next
    // step replaces it, and a finished step with id 0 reports the end of the cycle.
    void recordFollowsSteps()
    {
        Progress record(1);
        QSignalSpy errors(&record, SIGNAL(outgoingError(int, QString)));
        QSignalSpy finished(&record, SIGNAL(outgoingFinished(int)));
        Progress failed(1);
        failed.setDirection(Progress::Outgoing);
        failed.setState(Progress::ProgressError);
        failed.setEmailId(6);
        failed.setErrorString(QStringLiteral("Failed to send message"));
        record.copy(&failed);
        record.publish();
        QCOMPARE(record.errorString(), QStringLiteral("Failed to send message"));

        // Only the direction is set; the defaults supply the rest: finished, id 0 and no error
        // text.
        Progress end(1);
        end.setDirection(Progress::Outgoing);
        record.copy(&end);
        record.publish();
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(errors.takeFirst(), (QVariantList { 6, QStringLiteral("Failed to send message") }));
        QCOMPARE(finished.takeFirst(), QVariantList { 0 });
        QVERIFY(record.errorString().isEmpty());
    }

    void liveCountFollowsLifetime()
    {
        const int before = Progress::liveCount();
        auto* step = new Progress(1);
        {
            // The inner block ends child before step is deleted, so the count goes from 2 above
            // the start to 1 and then to 0.
            Progress child(2, step);
            QCOMPARE(Progress::liveCount(), before + 2);
        }
        QCOMPARE(Progress::liveCount(), before + 1);
        delete step;
        QCOMPARE(Progress::liveCount(), before);
    }
};

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
