/*
 * Tests the dialog that collects mouse movement before a key pair may be generated, and the seeder
 * that counts it. Movements are synthetic events sent straight to a widget, so the counts are
 * exact. One test follows the dialog up to its target, one drives the seeder alone, one checks its
 * mixing arithmetic, and the last runs the modal dialog and leaves it in four ways.
 */
#include "share/keystore/ui/entropydisplaywidget.h"
#include "share/keystore/ui/keygendialog.h"
#include "share/keystore/ui/randseeder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
void moveOver(QWidget* widget, int times)
{
    // Positions cycle through 1 to 7 across and 1 to 5 down, so neighbouring events differ and
    // stay near the widget's corner. sendEvent() delivers each one before returning.
    for (int i = 0; i < times; ++i) {
        const QPoint local(1 + i % 7, 1 + i % 5);
        QMouseEvent move(
            QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
}

// Closes the modal dialog that generate() runs, in the given way.
void closeActiveDialogLater(int how)
{
    // Queued before generate() blocks, so it fires inside the dialog's own event loop. The value
    // is captured by copy because this function has returned by then.
    QTimer::singleShot(0, [how] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QVERIFY(dialog->windowState() & Qt::WindowMaximized);
        switch (how) {
        case 0:
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            break;
        case 1:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case 2:
            dialog->close();
            break;
        default: {
            QWidget* label = dialog->findChild<QWidget*>(QStringLiteral("label"));
            // 1025 is one movement more than the target of 1024, the first count at which OK is
            // enabled.
            moveOver(label, 1025);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            break;
        }
        }
    });
}
} // namespace

class TestKeyGenDialog : public QObject
{
    Q_OBJECT

private slots:
    void okEnablesAfterTargetIsPassed()
    {
        KeyGenDialog dialog;
        dialog.show();
        auto* label = dialog.findChild<EntropyDisplayWidget*>(QStringLiteral("label"));
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Generate Key Pair"));
        QCOMPARE(label->text(), QStringLiteral("Please move the mouse in random directions to generate the entropy"));
        QVERIFY(!ok->isEnabled());
        QVERIFY(buttons->button(QDialogButtonBox::Cancel)->isEnabled());

        // Movements over the watched widgets count; over the dialog itself they do not.
        moveOver(&dialog, 10);
        QCOMPARE(bar->value(), 0);
        // 1000 + 20 + 4 movements over three widgets add up to exactly 1024. The bar is full, but
        // OK stays disabled because the target has to be passed, not just reached.
        moveOver(label, 1000);
        moveOver(bar, 20);
        moveOver(buttons, 4);
        QCOMPARE(bar->value(), 1024);
        QVERIFY(!ok->isEnabled());
        QVERIFY(label->hasMouseTracking());

        // Movement 1025 ends the watch: OK is enabled, the text changes and mouse tracking is
        // switched off again, while the bar stays at 1024.
        moveOver(label, 1);
        QVERIFY(ok->isEnabled());
        QCOMPARE(bar->value(), 1024);
        QCOMPARE(label->text(), QStringLiteral("Please press OK Button to generate the key pair"));
        QVERIFY(!label->hasMouseTracking());
        QVERIFY(!bar->hasMouseTracking());
    }

    void seederTargetsAndTrackingFlags()
    {
        QWidget tracked;
        tracked.setMouseTracking(true);
        QWidget untracked;
        RandSeeder seeder;
        // Asking for 511 gives a target of 512, whereas 1024 further down is kept as it is.
        seeder.startSeeding({ &tracked, &untracked }, 511);
        QCOMPARE(seeder.target(), 512);
        QVERIFY(untracked.hasMouseTracking());
        moveOver(&untracked, 512);
        QVERIFY(seeder.isCompleted());
        // The movement after the target restores the flags from before the start: on for the first
        // widget, off for the second.
        moveOver(&tracked, 1);
        QVERIFY(tracked.hasMouseTracking());
        QVERIFY(!untracked.hasMouseTracking());
        // The watch has ended: further movements are not counted.
        moveOver(&untracked, 3);
        // 512 movements plus the one that ended the watch; the three after it are left out.
        QCOMPARE(seeder.count(), 513);

        // A second start resets the count and takes a new target.
        seeder.startSeeding({ &untracked }, 1024);
        QCOMPARE(seeder.target(), 1024);
        QCOMPARE(seeder.count(), 0);
    }

    void mixing_data()
    {
        QTest::addColumn<int>("v");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("expected");
        // The second value picks the operation: 2 gives 100 - (30 + 20) = 50, 1 gives 100 + 30 +
        // 20 = 150, and 0 gives 7 * 3 * 2 = 42.
        QTest::newRow("subtract") << 100 << 2 << 30 << 20 << 50;
        QTest::newRow("add") << 100 << 1 << 30 << 20 << 150;
        QTest::newRow("multiply") << 7 << 0 << 3 << 2 << 42;
        QTest::newRow("multiply at zero") << 12345 << 0 << 0 << 900 << 0;
        // One past the largest int must wrap to the smallest. That is written as a subtraction
        // because 2147483648 does not fit an int literal.
        QTest::newRow("wraps") << 2147483647 << 1 << 1 << 0 << int(-2147483647 - 1);
    }
    void mixing()
    {
        QFETCH(int, v);
        QFETCH(int, r);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, expected);
        QCOMPARE(RandSeeder::mix(v, r, x, y), expected);
    }

    void generateAnswers_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cancel") << 0 << false;
        QTest::newRow("escape") << 1 << false;
        QTest::newRow("close") << 2 << false;
        QTest::newRow("ok after entropy") << 3 << true;
    }
    void generateAnswers()
    {
        QFETCH(int, how);
        QFETCH(bool, accepted);
        closeActiveDialogLater(how);
        QCOMPARE(KeyGenDialog::generate(nullptr), accepted);
    }
};

QTEST_MAIN(TestKeyGenDialog)
#include "tst_keygendialog.moc"
