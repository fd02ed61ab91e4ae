/*
 * Tests the three keystore dialogs: choosing a key action, choosing where to synchronise, and
 * entering a password. The action dialog is modal, so its steps are queued before it opens; the
 * other two are shown without blocking and driven directly. Message boxes and text inputs raised
 * by the password dialog are answered by responders from the member fields, which init() resets
 * before each test or data row. The texts they log are later compared with the expected ones.
 */
#include "modaldialogs.h"
#include "share/keystore/ui/keyactiondialog.h"
#include "share/keystore/ui/passworddialog.h"
#include "share/keystore/ui/selectlocationdialog.h"
#include "share/tools/controls/dialogseam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

namespace {
// Finds a widget by type and object name, so the names used below must match the dialogs' object
// names letter for letter. In builds with assertions a wrong name stops here and not at a later
// null access.
template<typename T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

} // namespace

class TestKeystoreDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        // Installed once for the whole run. The lambdas read the answer fields only when a dialog
        // is requested, so each test can still choose its own answers.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            m_boxes.append(request.text);
            return m_boxAnswer;
        });
        DialogSeam::setTextInputResponder([this](const DialogSeam::TextInputRequest& request, bool* accepted) {
            m_inputs.append(request.label);
            *accepted = m_inputAccepted;
            return m_inputText;
        });
    }

    void init()
    {
        m_boxes.clear();
        m_inputs.clear();
        m_boxAnswer = QMessageBox::Yes;
        m_inputAccepted = true;
        m_inputText.clear();
    }

    void keyActionChoices_data()
    {
        QTest::addColumn<QString>("choice"); // radio button to check, or a way to close
        QTest::addColumn<bool>("offerUpload");
        QTest::addColumn<int>("action");
        // An empty choice presses Apply without touching a radio button, so the preselected import
        // button decides and gives the sync action.
        QTest::newRow("sync by default") << "" << true << int(KeyActionDialog::SyncKeystoreAction);
        QTest::newRow("generate") << "generateRadioButton" << true << int(KeyActionDialog::GenerateKeyAction);
        QTest::newRow("upload") << "uploadRadionButton" << true << int(KeyActionDialog::UploadPublicKeyAction);
        QTest::newRow("generate without upload")
            << "generateRadioButton" << false << int(KeyActionDialog::GenerateKeyAction);
        QTest::newRow("cancel button") << "cancel" << true << int(KeyActionDialog::CancelAction);
        QTest::newRow("close button") << "close" << true << int(KeyActionDialog::CancelAction);
        // Escape gives a different result from the cancel and close buttons, so the caller can
        // tell leaving quietly from refusing.
        QTest::newRow("escape") << "escape" << true << int(KeyActionDialog::NoAction);
    }
    void keyActionChoices()
    {
        QFETCH(QString, choice);
        QFETCH(bool, offerUpload);
        QFETCH(int, action);
        QWidget parent;
        // Queued first, because requestAction() below blocks until this code closes the dialog.
        onModal([choice, offerUpload](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Key mismatch"));
            QCOMPARE(child<QLabel>(dialog, "labelUserName")->text(), QStringLiteral("alice@brevant.example"));
            // isVisibleTo() tells whether the button itself is hidden, whatever the state of the
            // dialog around it.
            QCOMPARE(child<QRadioButton>(dialog, "uploadRadionButton")->isVisibleTo(dialog), offerUpload);
            // Checked before any choice is applied, since the default row depends on it.
            QVERIFY(child<QRadioButton>(dialog, "importRadioButton")->isChecked());
            if (choice == QLatin1String("cancel")) {
                child<QPushButton>(dialog, "cancelButton")->click();
            } else if (choice == QLatin1String("close")) {
                dialog->close();
            } else if (choice == QLatin1String("escape")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                // What is not a way to close is taken as the object name of a radio button, so a
                // new row needs only that name.
                if (!choice.isEmpty()) {
                    child<QRadioButton>(dialog, choice.toLatin1().constData())->setChecked(true);
                }
                child<QPushButton>(dialog, "applyButton")->click();
            }
        });
        QCOMPARE(
            int(KeyActionDialog::requestAction(&parent, QStringLiteral("alice@brevant.example"), offerUpload)), action);
    }

    void selectLocation()
    {
        SelectLocationDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Location Dialog"));
        QVERIFY(!dialog.useCloud());
        // Checking one radio button must clear the other, so the choice is never both cloud and
        // file.
        child<QRadioButton>(&dialog, "cloudRadioButton")->setChecked(true);
        QVERIFY(dialog.useCloud());
        QVERIFY(!child<QRadioButton>(&dialog, "fileRadioButton")->isChecked());
        dialog.show();
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void passwordCheckBoxes()
    {
        PasswordDialog dialog;
        auto* forgot = child<QCheckBox>(&dialog, "forgotCheckBox");
        auto* change = child<QCheckBox>(&dialog, "changeCheckBox");
        auto* field = child<QLineEdit>(&dialog, "passwordLineEdit");
        auto* label = child<QLabel>(&dialog, "label");
        dialog.show();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // click() acts as a user would and also sends the clicked signal, which setChecked() does
        // not.
        forgot->click();
        QVERIFY(!field->isEnabled());
        // The two boxes exclude each other: ticking this one clears the forgot box, which makes
        // the password field usable again, and the label now asks for the current password.
        change->click();
        QVERIFY(!forgot->isChecked());
        QVERIFY(field->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Enter your current password"));
        // Unticking brings back the label for the password the keystore was encrypted with. Both
        // boxes are now clear for the next step.
        change->click();
        QCOMPARE(label->text(), QStringLiteral("Enter password that keystore was encrypted"));

        dialog.setForgotPasswordEnabled(false);
        // A disabled check box ignores click(), so the forgot state must stay off.
        forgot->click();
        QVERIFY(!dialog.isForgotPassword());
    }

    void passwordPaths_data()
    {
        // One row is one attempt to press OK. "typed" goes into the password field, the next two
        // columns answer the question and the input dialog, and "boxes" lists the expected
        // messages in the order they appear.
        QTest::addColumn<QString>("box"); // "forgot", "change" or ""
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("questionAnswer");
        QTest::addColumn<bool>("inputAccepted");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("boxes");
        const QString question = QStringLiteral(
            "Unfortunately you forgot your password. However, we can offer you to synchronize with new password, but "
            "be aware that all your keys that are currently in the cloud will be lost. Do you want to proceed?");
        const QString empty = QStringLiteral("You cannot use an empty password!");
        // Kept as int to fit the int column, and cast back to a button in the test.
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;
        QTest::newRow("plain") << ""
                               << "secret" << yes << true << "" << true << QStringList();
        // An empty password is refused with a message both here and with the change box ticked.
        // With the forgot box the field is not used, so there it may be empty.
        QTest::newRow("plain empty") << ""
                                     << "" << yes << true << "" << false << QStringList { empty };
        QTest::newRow("change") << "change"
                                << "old" << yes << true << "" << true << QStringList();
        QTest::newRow("change empty") << "change"
                                      << "" << yes << true << "" << false << QStringList { empty };
        QTest::newRow("forgot") << "forgot"
                                << "" << yes << true << "fresh" << true << QStringList { question };
        QTest::newRow("forgot declined") << "forgot"
                                         << "" << no << true << "" << false << QStringList { question };
        // The input dialog returns "x" but reports a cancel. The text must be ignored, and no
        // complaint about an empty password may follow.
        QTest::newRow("forgot input cancelled") << "forgot"
                                                << "" << yes << false << "x" << false << QStringList { question };
        // Two messages in a fixed order: first the question, then the refusal of the empty new
        // password.
        QTest::newRow("forgot empty new") << "forgot"
                                          << "" << yes << true << "" << false << QStringList { question, empty };
    }
    void passwordPaths()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(int, questionAnswer);
        QFETCH(bool, inputAccepted);
        QFETCH(QString, newPassword);
        QFETCH(bool, accepted);
        QFETCH(QStringList, boxes);
        // Set before OK is pressed, because the responders are called during that click.
        m_boxAnswer = static_cast<QMessageBox::StandardButton>(questionAnswer);
        m_inputAccepted = inputAccepted;
        m_inputText = newPassword;
        PasswordDialog dialog;
        dialog.show();
        // Filled in before a box is ticked, since the forgot box disables the field.
        child<QLineEdit>(&dialog, "passwordLineEdit")->setText(typed);
        if (!box.isEmpty()) {
            child<QCheckBox>(&dialog, box == QLatin1String("forgot") ? "forgotCheckBox" : "changeCheckBox")->click();
        }
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        // A refused attempt leaves the dialog open for another try. The result alone would not
        // show that, because a dialog not yet closed also reads as Rejected.
        QCOMPARE(dialog.isVisible(), !accepted);
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(m_boxes, boxes);
        // The new password comes from the input dialog in the forgot case only. In the other
        // accepted rows the typed text is what password() must return, and for refused rows
        // neither value is checked.
        if (accepted && box == QLatin1String("forgot")) {
            QCOMPARE(m_inputs, QStringList { QStringLiteral("Enter new password") });
            QCOMPARE(dialog.newPassword(), newPassword);
        } else if (accepted) {
            QCOMPARE(dialog.password(), typed);
        }
    }

private:
    // Filled by the responders and emptied by init(), so each data row compares only its own
    // messages.
    QStringList m_boxes;
    QStringList m_inputs;
    QMessageBox::StandardButton m_boxAnswer = QMessageBox::Yes;
    bool m_inputAccepted = true;
    QString m_inputText;
};

QTEST_MAIN(TestKeystoreDialogs)
#include "tst_keystoredialogs.moc"
