/*
 * Puts a LineEdit in a real window and checks its clear button: when it shows, what a click does
 * and in which order, and where it sits. The tests type, set text, click or resize, then read the
 * button back through one shared child lookup. They wait for the window to be exposed first,
 * because isVisible() stays false for children of an unshown window.
 */
#include "trywait.h"
#include "ui/common/lineedit.h"

#include <QStyle>
#include <QToolButton>
#include <QtTest>

class TestLineEdit : public QObject
{
    Q_OBJECT

private:
    static QToolButton* button(LineEdit* edit) { return edit->findChild<QToolButton*>(); }

private slots:
    void buttonFollowsText()
    {
        LineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QVERIFY(!button(&edit)->isVisible());
        QVERIFY(!button(&edit)->icon().isNull());

        QTest::keyClick(&edit, Qt::Key_A);
        QVERIFY(button(&edit)->isVisible());
        // The text keeps clear of the button.
        QVERIFY(edit.styleSheet().contains(
            QStringLiteral("padding-right: %1px")
                .arg(button(&edit)->sizeHint().width() + edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1)));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(!button(&edit)->isVisible());

        edit.setText(QStringLiteral("from code"));
        QVERIFY(button(&edit)->isVisible());
    }

    void clickClearsThenReports()
    {
        LineEdit edit;
        edit.setText(QStringLiteral("search"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QStringList events;
        connect(&edit, &QLineEdit::textChanged, this, [&](const QString& text) { events << "text:" + text; });
        connect(&edit, &LineEdit::clearClicked, this, [&] { events << "clear:" + edit.text(); });

        QTest::mouseClick(button(&edit), Qt::LeftButton);
        // The empty text after "clear:" shows that the edit is already cleared when clearClicked
        // is emitted; the other order would give "clear:search".
        QCOMPARE(events, QStringList({ "text:", "clear:" }));
        QVERIFY(edit.text().isEmpty());
        QVERIFY(!button(&edit)->isVisible());
    }

    void buttonPlacedAtRightEdge_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(120, 30);
        QTest::newRow("wide and tall") << QSize(400, 41);
    }

    void buttonPlacedAtRightEdge()
    {
        QFETCH(QSize, size);
        LineEdit edit;
        edit.setText(QStringLiteral("x"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.resize(size);
        QTRY_COMPARE(edit.size(), size);
        const QToolButton* clear = button(&edit);
        const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        QCOMPARE(clear->size(), clear->sizeHint());
        // With a frame of 2 and a button of 16 by 16, for example, the 120 by 30 edit has it at x
        // = 120 - 1 - 2 - 16 = 101 and y = 14 / 2 = 7. The height of 41 leaves 25, which integer
        // division rounds down to 12.
        QCOMPARE(clear->x(), size.width() - 1 - frame - clear->width());
        QCOMPARE(clear->y(), (size.height() - clear->height()) / 2);
        QVERIFY(edit.minimumWidth() >= clear->sizeHint().height() + 2 * frame + 2);
        QVERIFY(edit.minimumHeight() >= clear->sizeHint().height() + 2 * frame + 2);
    }
};

QTEST_MAIN(TestLineEdit)
#include "tst_lineedit.moc"
