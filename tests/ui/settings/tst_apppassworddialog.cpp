/*
 * Drives the first-start password dialog through its own widgets and checks what it leaves behind.
 * Each data row gives the two typed texts and the expected outcome; the test types them, clicks OK
 * and compares the message boxes, the dialog result and the checker file on disk. That file
 * outlives a dialog, so it is removed before each row.
 */
#include "secure/passwordkeeper.h"
#include "settingstestsupport.h"
#include "ui/settings/apppassworddialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// Compared with the whole text of the box, so a change of wording in the dialog has to be repeated
// here.
const QString kMismatch = QStringLiteral(
    "The password was not set: the two passwords you typed are different. Please, type the same password in both "
    "fields.");
} // namespace

// Choosing the application password at the first start: typed twice, and only a password typed
// the same both times is taken.
class TestAppPasswordDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before each data row. Without it the file written by the first row would
    // still exist in the rows that expect none.
    void init() { QFile::remove(PasswordKeeper::checkerFilePath()); }

    void typedTwice_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("checker");

        // Stands for the long warning about losing the password; typedTwice() puts this word in
        // place of the real text before comparing.
        const QStringList asked { QStringLiteral("question") };
        QTest::newRow("the same twice") << "s3cret"
                                        << "s3cret" << true << asked << true;
        QTest::newRow("a typo in the second") << "s3cret"
                                              << "s3creT" << false << QStringList { kMismatch } << false;
        QTest::newRow("second left empty") << "s3cret"
                                           << "" << false << QStringList { kMismatch } << false;
        QTest::newRow("only the second typed") << ""
                                               << "s3cret" << false << QStringList { kMismatch } << false;
        // Two equal empty fields are accepted, but without the warning and without a checker file.
        QTest::newRow("both empty: no password") << ""
                                                 << "" << true << QStringList() << false;
    }

    void typedTwice()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, accepted);
        QFETCH(QStringList, boxes);
        QFETCH(bool, checker);

        MessageBoxes shown;
        shown.answers = { QMessageBox::Yes };
        AppPasswordDialog dialog(true);
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"));
        auto* confirm = dialog.findChild<QLineEdit*>(QStringLiteral("confirmLineEdit"));
        QVERIFY(password && confirm);
        QCOMPARE(confirm->echoMode(), QLineEdit::Password);
        QTest::keyClicks(password, first);
        QTest::keyClicks(confirm, second);
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK")) {
                button->click();
            }
        }

        // The warning is recognised by a part of its text, and its format is read from the request
        // at the same index.
        for (int i = 0; i < shown.texts.size(); ++i) {
            if (shown.texts.at(i).contains(QLatin1String("If you lose this password"))) {
                // The client's own markup: in bold red.
                QCOMPARE(shown.requests.at(i).textFormat, Qt::RichText);
                shown.texts[i] = QStringLiteral("question");
            }
        }
        QCOMPARE(shown.texts, boxes);
        // result() is Accepted only after the dialog was accepted, so a refused row expects false
        // here.
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(QFile::exists(PasswordKeeper::checkerFilePath()), checker);
        if (checker) {
            // The file alone proves little; the typed password must also pass the check against
            // it.
            QVERIFY(PasswordKeeper::checkPassword(first.toLocal8Bit()));
        }
        if (!accepted) {
            // Typed afresh, both times.
            QVERIFY(password->text().isEmpty() && confirm->text().isEmpty());
        }
    }
};

QTEST_MAIN(TestAppPasswordDialog)
#include "tst_apppassworddialog.moc"
