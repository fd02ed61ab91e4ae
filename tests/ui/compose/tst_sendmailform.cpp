/*
 * Drives real compose windows over a started engine and its database, and checks both what the
 * window shows and what ends up stored. initTestCase() starts the engine and adds one signature
 * and three accounts, on which the cases rely; cleanup() takes back the dialog answers and the
 * recorded URLs after each data row. Message boxes and file dialogs are answered through
 * DialogSeam, so no case waits for a user. Saving a draft finishes later, through the event loop,
 * which is why the cases wait for signals or poll before they look into the database.
 */
#include "database/attachment.h"
#include "database/email.h"
#include "dbtestutils.h"
#include "engine/manager.h"
#include "facadetestsupport.h"
#include "keyboardtyping.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "testfiles.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

// Records the URLs the window hands to the platform's opener instead of starting programs.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // URLs in the order they were opened; cleanup() empties the list, so each data row starts from
    // zero.
    QList<QUrl> urls;

public slots:
    // Reached by the name "open" passed to QDesktopServices::setUrlHandler() in initTestCase(), so
    // a rename has to change that string too. It must stay a slot taking a QUrl to be found.
    void open(const QUrl& url) { urls << url; }
};

// The compose window's frame, attachments pane and signature menu over the real engine facade.
class TestSendMailForm : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() and deleted in cleanupTestCase(), after the shared window.
    Manager* m_manager = nullptr;
    // The ids of the three accounts; 0 means the account could not be added, which initTestCase()
    // checks. This one is added first, and the cases expect it as the sender when no other is
    // chosen.
    int m_active = 0;
    int m_withSignature = 0;
    int m_inactive = 0;
    // Holds the files that are attached; the directory and its content are removed when the test
    // object is destroyed.
    QTemporaryDir m_files;
    UrlCatcher m_opened;
    // For cases whose state the window resets through its own setters.
    QWidget m_owner;
    // A child of m_owner. Only cases that set every state they check may use it, because it
    // carries state from row to row.
    SendMailForm* m_shared = nullptr;

    // Adds an account that uses its address as its name and returns its id, or 0 when the engine
    // refuses it. The id is read after addProfile(), which gets the profile by pointer.
    int addAccount(const QString& email, bool active, int signatureId)
    {
        Profile profile(email, QString(), QString(), email, false, active, signatureId, 0, 2);
        return m_manager->addProfile(&profile) ? profile.id() : 0;
    }

    // Creates or overwrites a file whose content names it, for example "content of a.txt", so a
    // stored copy can be traced to its source. Returns a null string when the file cannot be
    // opened or written. The file is closed on return, so callers see the whole content.
    QString file(const QString& name)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write("content of " + name.toUtf8()) > 0 ? path : QString();
    }

    // Finds a child by its object name, so the cases depend on the names given to the window's
    // widgets. The result is null when no child has that name and type.
    template<typename T> static T* part(SendMailForm* form, const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }

    static QToolButton* button(SendMailForm* form, const char* name) { return part<QToolButton>(form, name); }

    static QStandardItemModel* attachments(SendMailForm* form)
    {
        return qobject_cast<QStandardItemModel*>(part<QTreeView>(form, "treeViewAttachments")->model());
    }

    // The names in the order of the rows, so a comparison with a list also checks the order and
    // the number of attachments.
    static QStringList rowNames(SendMailForm* form)
    {
        QStringList names;
        QStandardItemModel* model = attachments(form);
        for (int row = 0; row < model->rowCount(); ++row) {
            names << model->item(row)->text();
        }
        return names;
    }

    // Counts how often the marker text occurs in the HTML of the body; the cases take one
    // occurrence as one signature block.
    static int signatureBlocks(SendMailForm* form)
    {
        return form->findChild<WysiwygEditor*>()->toHtml().count(QStringLiteral("brevant-signature"));
    }

    // Separators carry no text of their own here and are written as "-", so their position can be
    // compared as well.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    }

    // Every message box the window shows, answered with `answer`; `informative`, when given, gets
    // their informative texts.
    static QStringList* answerBoxes(QMessageBox::StandardButton answer, QStringList* informative = nullptr)
    {
        // One list for all calls, so the returned pointer stays valid after the function returns.
        // Each call empties it and replaces the responder, so two sets of answers cannot be in use
        // at once.
        static QStringList texts;
        texts.clear();
        // The list behind `informative` usually lives in the calling test, so the responder must
        // not be used after that test; cleanup() removes it.
        DialogSeam::setMessageBoxResponder([answer, informative](const DialogSeam::MessageBoxRequest& request) {
            texts << request.text;
            if (informative) {
                *informative << request.informativeText;
            }
            return answer;
        });
        return &texts;
    }

    // Looks only among the drafts of the first account and compares the subject exactly. Cases
    // with data rows put the row's name into the subject to keep their drafts apart; an empty
    // subject also finds drafts that other cases left.
    QList<Email> draftsWithSubject(const QString& subject) const
    {
        QList<Email> drafts;
        for (const Email& email : m_manager->emailsList(m_active, Drafts, QString(), 0, Qt::AscendingOrder, 0)) {
            if (email.subject() == subject) {
                drafts << email;
            }
        }
        return drafts;
    }

    // The plain content of a stored file.
    static QByteArray storedContent(const QString& path)
    {
        // Stored files are read through the cipher device, with the password and salt of the
        // running engine. A file that cannot be opened gives an empty array, so comparing with the
        // expected text fails in that case too.
        CryptFileDevice stored(
            path, PasswordKeeper::instance()->cipherPassword(), PasswordKeeper::instance()->cipherSalt());
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    }
    // An attachment keeps its path relative to the store, so it is made absolute first.
    static QByteArray storedContent(const Attachment& attachment)
    {
        return storedContent(getAttachmentAbsolutePath(attachment.relativeFilePath()));
    }

    static QStringList storedFiles() { return filesUnder(filesDirPath()); }

    // Sends the enter event and then the drop, as a drag by the user would, and returns true only
    // when the window accepted both. sendEvent() delivers at once, so the local mime data outlives
    // both events.
    static bool drop(SendMailForm* form, const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // The engine comes first: the signature, the accounts and the shared window below are all
        // made while it runs.
        m_manager = startedManager();
        QVERIFY(m_manager);
        Signature signature(QStringLiteral("mine"), QStringLiteral("<b>Regards, Ann</b>"));
        QVERIFY(m_manager->addSignature(&signature));
        // The order matters: the cases expect the first active account to be the default sender.
        // The second refers to the signature by its id, so the signature had to be stored before.
        m_active = addAccount(QStringLiteral("one@example.org"), true, 0);
        m_withSignature = addAccount(QStringLiteral("two@example.org"), true, signature.id());
        m_inactive = addAccount(QStringLiteral("off@example.org"), false, 0);
        QVERIFY(m_inactive);
        QVERIFY(m_active && m_withSignature);
        // From here on, file URLs opened through QDesktopServices land in m_opened; other schemes
        // are not redirected.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        m_shared = new SendMailForm(&m_owner);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Deleting the window takes it out of m_owner's children, so it is not deleted a second
        // time with its owner. The engine goes last, as the window works over it.
        delete m_shared;
        delete m_manager;
    }

    void cleanup()
    {
        // Responders capture local variables of a test by reference or pointer, so they are
        // dropped as soon as the test function or data row has ended.
        DialogSeam::setMessageBoxResponder({});
        DialogSeam::setFileDialogResponder({});
        m_opened.urls.clear();
    }

    void fillProfiles_data()
    {
        // An index into the list of ids in fillProfiles(), because the ids are known only at run
        // time: 0 is no account, 1 the first, 2 the one with a signature, 3 the inactive one.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("from");
        // Only whether this is empty counts: the test looks for the one known signature text and
        // expects it exactly when the column is filled.
        QTest::addColumn<QString>("signature");
        QTest::newRow("none chosen: the first") << 0 << "one@example.org" << QString();
        QTest::newRow("account without signature") << 1 << "one@example.org" << QString();
        QTest::newRow("account with signature") << 2 << "two@example.org" << "Regards, Ann";
        QTest::newRow("account that is no sender: the first") << 3 << "one@example.org" << QString();
    }

    // Only active accounts are senders, and there is always one: the first unless another is
    // chosen. The sender brings its signature for new messages.
    void fillProfiles()
    {
        QFETCH(int, which);
        QFETCH(QString, from);
        QFETCH(QString, signature);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        // The form has a parent, which deletes it at the end of the test, and must still be a
        // window of its own.
        QVERIFY(form->isWindow());
        form->fillProfiles(QList<int> { 0, m_active, m_withSignature, m_inactive }.at(which));
        auto* senders = form->findChild<QComboBox*>(QStringLiteral("comboBoxFrom"));
        QCOMPARE(senders->count(), 2);
        QCOMPARE(senders->findText(QStringLiteral("off@example.org")), -1);
        // Each sender carries its account id as item data; the window's other cases look senders
        // up by it.
        QCOMPARE(senders->itemData(senders->findText(QStringLiteral("one@example.org"))).toInt(), m_active);
        QCOMPARE(senders->currentText(), from);
        const QString text = form->findChild<WysiwygEditor*>()->toPlainText();
        QCOMPARE(text.contains(QStringLiteral("Regards, Ann")), !signature.isEmpty());
    }

    void addressesFromBook()
    {
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // A widget reports focus only in the active window, so the window has to be shown and
        // activated before focus can be checked.
        form->activateWindow();
        form->setAddressesFromBook(QStringLiteral("Ann <ann@example.org>, bob@example.org"));
        QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->text(),
            QStringLiteral("Ann <ann@example.org>, bob@example.org"));
        // Focus arrives with later events, so it is polled for instead of checked once.
        QTRY_VERIFY(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->hasFocus());
        // Shift+Tab in the body goes back to the subject.
        form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->setFocus();
        QTRY_VERIFY(form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->hasFocus());
        // The signal is emitted directly, so this checks the window's reaction and not the
        // editor's handling of the key.
        emit form->findChild<WysiwygEditor*>()->backtabPressed();
        QTRY_VERIFY(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->hasFocus());
    }

    void enabling_data()
    {
        QTest::addColumn<QStringList>("typed"); // "line:text" typed in order; an empty text clears the line
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("modified");
        QTest::newRow("nothing") << QStringList() << false << false << false;
        QTest::newRow("one address") << QStringList{ "To:ann@example.org" } << true << true << true;
        QTest::newRow("only Bcc") << QStringList{ "Bcc:ann@example.org" } << true << true << true;
        QTest::newRow("subject only") << QStringList{ "Subject:Hello" } << false << true << true;
        // Emptying the line turns Send off again, but the change stays a change: the window
        // remains modified and can still be saved.
        QTest::newRow("address cleared again") << QStringList{ "To:ann@example.org", "To:" } << false << true << true;
        QTest::newRow("Cc cleared, To kept")
            << QStringList{ "To:ann@example.org", "Cc:bob@example.org", "Cc:" } << true << true << true;
    }

    // Send follows the address lines, Save as draft any change; both start disabled.
    void enabling()
    {
        QFETCH(QStringList, typed);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        for (const QString& step : qAsConst(typed)) {
            const QString line = step.section(QLatin1Char(':'), 0, 0);
            const QString text = step.section(QLatin1Char(':'), 1);
            auto* edit = form->findChild<QLineEdit*>(QStringLiteral("lineEdit") + line);
            QVERIFY(edit);
            if (text.isEmpty()) {
                // Text is typed and deleted by key events, as a user would, because a text set by
                // code need not count as a change.
                edit->selectAll();
                QTest::keyClick(edit, Qt::Key_Delete);
            } else {
                QTest::keyClicks(edit, text);
            }
        }
        QTEST(button(form, "sendButton")->isEnabled(), "send");
        QTEST(button(form, "saveToDraftButton")->isEnabled(), "draft");
        QTEST(form->isWindowModified(), "modified");
    }

    void activateButton_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("draft");
        QTest::newRow("empty") << QString() << QString() << false << false;
        // Here a recipient alone does not enable Save as draft, while in enabling() it does: there
        // the address is typed and modifies the window, here it is set by code and the modified
        // mark is cleared.
        QTest::newRow("recipient only") << "ann@example.org" << QString() << true << false;
        QTest::newRow("subject only") << QString() << "Hello" << false << true;
        QTest::newRow("both") << "ann@example.org" << "Hello" << true << true;
    }

    // After filling, the buttons follow the fields alone; a subject set by code marks nothing.
    void activateButton()
    {
        QFETCH(QString, to);
        QFETCH(QString, subject);
        SendMailForm* form = m_shared;
        form->setToAddress(to);
        form->setSubject(subject);
        // Clears what the setters or the previous row left behind, so the buttons depend on the
        // two fields set just above.
        form->setWindowModified(false);
        form->activateButton();
        QTEST(button(form, "sendButton")->isEnabled(), "send");
        QTEST(button(form, "saveToDraftButton")->isEnabled(), "draft");
        QVERIFY(!form->isWindowModified());
    }

    void importance_data()
    {
        QTest::addColumn<QString>("clicks"); // H or L per click
        QTest::addColumn<int>("importance");
        QTest::newRow("none") << "" << int(NormalImportance);
        QTest::newRow("high") << "H" << int(HighImportance);
        QTest::newRow("high then low") << "HL" << int(LowImportance);
        QTest::newRow("low then high") << "LH" << int(HighImportance);
        // Step by step: H checks high, L checks low and releases high, the second L releases low,
        // and nothing is checked.
        QTest::newRow("low unchecked") << "HLL" << int(NormalImportance);
        // The first H already released low, so releasing high does not bring low back: the result
        // is normal.
        QTest::newRow("high unchecked keeps low") << "LHH" << int(NormalImportance);
    }

    // The two buttons never stand checked together; unchecking one leaves normal importance.
    void importance()
    {
        QFETCH(QString, clicks);
        QFETCH(int, importance);
        SendMailForm* form = m_shared;
        // The shared window still has the buttons of the previous row, and a click toggles, so
        // each row has to start with both released.
        form->setImportanceButtons(NormalImportance);
        QToolButton* high = button(form, "importanceHighButton");
        QToolButton* low = button(form, "importanceLowButton");
        for (const QChar click : clicks) {
            QTest::mouseClick(click == QLatin1Char('H') ? high : low, Qt::LeftButton);
        }
        QVERIFY(!(high->isChecked() && low->isChecked()));
        QCOMPARE(int(form->getImportanceFromButtons()), importance);
        // A stored message's importance shows the same way.
        for (const MessageImportance shown : { HighImportance, LowImportance, NormalImportance }) {
            // Goes through all three values on the same window, ending with normal, so each one
            // also has to undo the one before.
            form->setImportanceButtons(shown);
            QCOMPARE(form->getImportanceFromButtons(), shown);
        }
    }

    // Every compose window shares one saved geometry: the window closed last wins.
    void geometryAfterTwoWindowsClose()
    {
        QStringList* asked = answerBoxes(QMessageBox::No);
        QWidget owner;
        auto* first = new SendMailForm(&owner);
        auto* second = new SendMailForm(&owner);
        first->setGeometry(40, 50, 1100, 760);
        // Differs from the first window in position and size, so the size found later tells whose
        // geometry was saved.
        second->setGeometry(60, 70, 980, 700);
        first->show();
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QSignalSpy closed(second, &SendMailForm::closeRequested);
        QVERIFY(first->close());
        QVERIFY(second->close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(asked->isEmpty());
        QSettings ini(getConfigIniFilePath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("ComposeGeometry")).toByteArray(), second->saveGeometry());
        // Created only after both windows closed, so it can take its size from the saved geometry;
        // 980 by 700 is that of the second window.
        auto* third = new SendMailForm(&owner);
        QCOMPARE(third->size(), QSize(980, 700));
    }

    void closing_data()
    {
        QTest::addColumn<bool>("modified");
        // The button is passed as an int, so the column needs no metatype for the enum; closing()
        // casts it back.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("refused"); // the database refuses every new message
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("closes");
        QTest::newRow("unchanged asks nothing") << false << int(QMessageBox::No) << false << 0 << true;
        QTest::newRow("changed, No") << true << int(QMessageBox::No) << false << 1 << true;
        QTest::newRow("changed, Yes") << true << int(QMessageBox::Yes) << false << 1 << true;
        // Two boxes: the question whether to save, then the message that saving failed. The
        // responder gives the same answer to both.
        QTest::newRow("changed, Yes, saving fails") << true << int(QMessageBox::Yes) << true << 2 << false;
    }

    // A modified window asks once; Yes keeps the letter as a draft whole, its attached file too,
    // although the file was deleted since it was attached; a draft that cannot be saved keeps the
    // window open and says so.
    void closing()
    {
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, refused);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->fillProfiles(m_active);
        // The row's name makes the subject unique, so drafts kept by other rows are not counted
        // here.
        const QString subject = QStringLiteral("closing %1").arg(QLatin1String(QTest::currentDataTag()));
        if (modified) {
            QTest::keyClicks(part<QLineEdit>(form, "lineEditTo"), QStringLiteral("ann@example.org"));
            QTest::keyClicks(part<QLineEdit>(form, "lineEditSubject"), subject);
            const QString gone = file(QStringLiteral("gone.txt"));
            QVERIFY(form->addAttachmentToTree(QStringLiteral("gone.txt"), gone, false, 0));
            // The original is gone before the window closes, so the content checked at the end can
            // come only from the copy the window made.
            QVERIFY(QFile::remove(gone));
        }
        // Held by a pointer so that it exists only in the row that needs it and can be lifted
        // before the test ends. An unarmed refusal would let the draft through, so that is checked
        // first.
        std::unique_ptr<DbTest::Refusal> refusal(
            refused ? new DbTest::Refusal(QStringLiteral("BEFORE INSERT ON email")) : nullptr);
        QVERIFY(!refusal || refusal->armed());
        QStringList informative;
        QStringList* asked = answerBoxes(QMessageBox::StandardButton(answer), &informative);
        // Both spies have to exist before close(), or signals sent during the call would be
        // missed.
        QSignalSpy closed(form, &SendMailForm::closeRequested);
        QSignalSpy stored(form, &SendMailForm::storeEnded);
        form->close();
        // Yes hands the draft to the store writer; the window closes once it is kept.
        if (modified && answer == QMessageBox::Yes) {
            // wait() sees only signals that arrive while it runs, so this also requires that
            // storing has not ended before close() returned.
            QVERIFY(stored.wait(kTryWaitMs));
        }
        refusal.reset();
        QTEST(asked->size(), "questions");
        QFETCH(bool, closes);
        QCOMPARE(form->isVisible(), !closes);
        QCOMPARE(closed.count(), closes ? 1 : 0);
        const QList<Email> drafts = draftsWithSubject(subject);
        if (!closes) {
            // The row expects two boxes, so the last one is the failure message; its informative
            // text must not be empty.
            QCOMPARE(asked->last(), QStringLiteral("The message could not be saved as a draft, so the window stays open."));
            QVERIFY(!informative.last().isEmpty());
            QVERIFY(form->isWindowModified());
            QCOMPARE(part<QLineEdit>(form, "lineEditTo")->text(), QStringLiteral("ann@example.org"));
            QVERIFY(drafts.isEmpty());
            return;
        }
        QCOMPARE(drafts.size(), answer == QMessageBox::Yes ? 1 : 0);
        if (!drafts.isEmpty()) {
            // The draft must hold exactly one file, under the name given when it was attached and
            // with the content of the deleted original.
            const QList<Attachment> files = m_manager->attachmentsList(drafts.first().id(), Attachment::Regular);
            QCOMPARE(files.size(), 1);
            QCOMPARE(files.first().name(), QStringLiteral("gone.txt"));
            QCOMPARE(storedContent(files.first()), QByteArray("content of gone.txt"));
        }
    }

    void savingLeavesTheWindowFree_data()
    {
        QTest::addColumn<bool>("refused"); // the database refuses every new message
        QTest::addColumn<bool>("windowGoes"); // the window is deleted while the letter waits
        QTest::newRow("stored") << false << false;
        QTest::newRow("refused") << true << false;
        QTest::newRow("the window goes meanwhile") << false << true;
    }

    // Save as draft hands the letter to the store writer: while another connection holds the
    // database the click returns at once and the window's loop goes on, the window taking no
    // input; once the database is free the draft is stored, whole with its attached file also
    // when the window went meanwhile, and the window hears it and closes. A draft the database
    // refuses is told to the user in words, and the window stays with the letter.
    void savingLeavesTheWindowFree()
    {
        QFETCH(bool, refused);
        QFETCH(bool, windowGoes);
        const QString subject = QStringLiteral("free %1").arg(QLatin1String(QTest::currentDataTag()));
        QWidget owner;
        // A guarded pointer, because one row deletes the window halfway; it is null from then on.
        QPointer<SendMailForm> form = new SendMailForm(&owner);
        form->fillProfiles(m_active);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        typeKeys(part<QLineEdit>(form, "lineEditTo"), QStringLiteral("ann@example.org"));
        typeKeys(part<QLineEdit>(form, "lineEditSubject"), subject);
        QVERIFY(form->addAttachmentToTree(QStringLiteral("kept.txt"), file(QStringLiteral("kept.txt")), false, 0));
        std::unique_ptr<DbTest::Refusal> refusal(
            refused ? new DbTest::Refusal(QStringLiteral("BEFORE INSERT ON email")) : nullptr);
        QVERIFY(!refusal || refusal->armed());
        QStringList* told = answerBoxes(QMessageBox::Ok);
        QSignalSpy saved(form, &SendMailForm::draftSaved);
        QSignalSpy ended(form, &SendMailForm::storeEnded);
        DbTest::TestDbManager holder;
        // BEGIN IMMEDIATE takes SQLite's write lock at once. Other connections can still read, as
        // the check for drafts below does, but a write has to wait until this transaction ends.
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QTest::mouseClick(button(form, "saveToDraftButton"), Qt::LeftButton);
        // Checked right after the click, with no event loop in between: the letter is already
        // handed over and the window takes no input.
        QVERIFY(form->isStoring());
        QVERIFY(!form->isEnabled());
        bool turned = false;
        // A timer of zero fires only when the event loop runs. If saving blocked the window's
        // thread, the flag would not be set in time.
        QTimer::singleShot(0, form, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(form->isStoring());
        QVERIFY(draftsWithSubject(subject).isEmpty());
        if (windowGoes) {
            delete form;
        } else {
            // A close asked meanwhile waits for the letter.
            form->close();
            QVERIFY(form->isVisible());
        }
        // Releases the lock; nothing was written in this transaction, so nothing is undone.
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        if (windowGoes) {
            // The window and its signals are gone, so the database itself is polled until the
            // draft appears.
            QTRY_COMPARE_WITH_TIMEOUT(draftsWithSubject(subject).size(), 1, kTryWaitMs);
        } else {
            QVERIFY(ended.wait(kTryWaitMs));
            // The first argument of storeEnded tells whether the letter was stored: false in the
            // refused row, true otherwise.
            QCOMPARE(ended.first().first().toBool(), !refused);
        }
        if (refused) {
            QCOMPARE(*told, QStringList { "The message could not be stored." });
            QVERIFY(form->isVisible());
            QVERIFY(form->isEnabled());
            QVERIFY(form->isWindowModified());
            QVERIFY(draftsWithSubject(subject).isEmpty());
            // Lifting the refusal and clearing the recorded boxes puts this row where the stored
            // row is, so the checks below hold for both.
            refusal.reset();
            told->clear();
            // Asked again, it is kept.
            QTest::mouseClick(button(form, "saveToDraftButton"), Qt::LeftButton);
        }
        if (!windowGoes) {
            QTRY_VERIFY(!form->isVisible());
            // One signal in the refused row too: its first attempt must not report a saved draft.
            QCOMPARE(saved.count(), 1);
        }
        QCOMPARE(*told, QStringList());
        const QList<Email> drafts = draftsWithSubject(subject);
        QCOMPARE(drafts.size(), 1);
        const QList<Attachment> files = m_manager->attachmentsList(drafts.first().id(), Attachment::Regular);
        QCOMPARE(files.size(), 1);
        QCOMPARE(storedContent(files.first()), QByteArray("content of kept.txt"));
    }

    // Save as draft keeps the letter as typed, whatever it holds: a name still waiting for its
    // address, an address the client cannot send to, no subject and no text. Reopened, it shows
    // as typed; Send refuses it, naming the entry, and nothing is sent or changed.
    void draftKeepsWhatWasTyped()
    {
        const QString to = QStringLiteral("Ann <ann@example.org>, bob");
        const QString cc = QStringLiteral("jörg@bücher.example");
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->fillProfiles(m_active);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        typeKeys(part<QLineEdit>(form, "lineEditTo"), to);
        typeKeys(part<QLineEdit>(form, "lineEditCc"), cc);
        // Send is off while these entries stand in the lines, although Ann's address is usable. In
        // the reopened draft it becomes enabled, so there the click itself has to refuse the
        // message.
        QVERIFY(!button(form, "sendButton")->isEnabled());
        QStringList* told = answerBoxes(QMessageBox::Ok);
        // Other cases may have left drafts without a subject, so the new one is recognised by the
        // count growing by one.
        const QList<Email> before = draftsWithSubject(QString());
        QTest::mouseClick(button(form, "saveToDraftButton"), Qt::LeftButton);
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(*told, QStringList());
        QList<Email> drafts = draftsWithSubject(QString());
        QCOMPARE(drafts.size(), before.size() + 1);
        const int id = drafts.last().id();

        auto* reopened = new SendMailForm(&owner);
        reopened->setMessage(id);
        reopened->show();
        QCOMPARE(part<QLineEdit>(reopened, "lineEditTo")->text(), to);
        QCOMPARE(part<QLineEdit>(reopened, "lineEditCc")->text(), cc);
        QVERIFY(part<QLineEdit>(reopened, "lineEditSubject")->text().isEmpty());
        const int outbox = m_manager->emailsCount(m_active, Outbox, QString());
        // Send waits for the lock on the reopened draft, which the store writer takes.
        QTRY_VERIFY_WITH_TIMEOUT(button(reopened, "sendButton")->isEnabled(), kTryWaitMs);
        QTest::mouseClick(button(reopened, "sendButton"), Qt::LeftButton);
        // Two entries cannot be sent to, "bob" and the one in Cc, but there is a single box and it
        // names the first.
        QCOMPARE(*told, QStringList { "The message was not sent: the recipient \"bob\" is not an e-mail address. "
                                      "Correct or remove it, then send again." });
        QVERIFY(reopened->isVisible());
        QCOMPARE(m_manager->emailsCount(m_active, Outbox, QString()), outbox);
        QCOMPARE(m_manager->email(id).type(), Drafts);
        // Ann, "bob" and the Cc entry: the refused sending must not drop the rows without a usable
        // address.
        QCOMPARE(m_manager->addressesList(id).size(), 3);
    }

    // The account in From removed while the letter is written: Save as draft keeps the letter under
    // the first account; Send says so in words and offers the accounts there are now.
    void senderRemovedWhileWriting()
    {
        QWidget owner;
        QList<SendMailForm*> forms;
        for (const QString& subject : { QStringLiteral("kept, sender gone"), QStringLiteral("sent, sender gone") }) {
            // Each window gets an account of its own, gone0 and then gone1, so removing one does
            // not touch the sender of the other.
            const int gone = addAccount(QStringLiteral("gone%1@example.org").arg(forms.size()), true, 0);
            QVERIFY(gone);
            auto* form = new SendMailForm(&owner);
            form->fillProfiles(gone);
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            QCOMPARE(part<QComboBox>(form, "comboBoxFrom")->currentData().toInt(), gone);
            typeKeys(part<QLineEdit>(form, "lineEditTo"), QStringLiteral("ann@example.org"));
            typeKeys(part<QLineEdit>(form, "lineEditSubject"), subject);
            // Removed only after the window has taken it as sender, so the list in From still
            // holds an account that no longer exists.
            QVERIFY(m_manager->removeProfile(gone));
            forms << form;
        }
        QStringList* told = answerBoxes(QMessageBox::Ok);
        QTest::mouseClick(button(forms.at(0), "saveToDraftButton"), Qt::LeftButton);
        QTRY_VERIFY(!forms.at(0)->isVisible());
        QCOMPARE(*told, QStringList());
        // The search covers the drafts of the first account, so finding the letter here already
        // shows that it moved there.
        const QList<Email> kept = draftsWithSubject(QStringLiteral("kept, sender gone"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().fromAddress(), QStringLiteral("one@example.org"));

        const int outbox = m_manager->emailsCount(m_active, Outbox, QString());
        QTest::mouseClick(button(forms.at(1), "sendButton"), Qt::LeftButton);
        QCOMPARE(*told, QStringList { SendMailForm::senderGoneText() });
        QVERIFY(forms.at(1)->isVisible() && forms.at(1)->isWindowModified());
        auto* senders = part<QComboBox>(forms.at(1), "comboBoxFrom");
        // The list was filled again: the two active accounts from initTestCase() are left and the
        // removed one is not offered.
        QCOMPARE(senders->count(), 2);
        QCOMPARE(senders->currentText(), QStringLiteral("one@example.org"));
        QCOMPARE(m_manager->emailsCount(m_active, Outbox, QString()), outbox);
    }

    void attachmentGoneBeforeTheLetterIsKept_data()
    {
        QTest::addColumn<bool>("atAnEnd"); // kept at an end of the process, else by Save as draft
        QTest::newRow("Save as draft") << false;
        QTest::newRow("an end of the process") << true;
    }

    // An attached file whose copy is gone when the letter is kept (the data folder cleaned by
    // hand) costs only itself: the draft keeps everything else, and the user is told, naming it,
    // at once, or when nobody was there, when the draft is opened again; storing the draft again
    // then drops the attachment.
    void attachmentGoneBeforeTheLetterIsKept()
    {
        QFETCH(bool, atAnEnd);
        const QString subject = QStringLiteral("gone %1").arg(QLatin1String(QTest::currentDataTag()));
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->fillProfiles(m_active);
        form->show();
        typeKeys(part<QLineEdit>(form, "lineEditTo"), QStringLiteral("ann@example.org"));
        typeKeys(part<QLineEdit>(form, "lineEditSubject"), subject);
        QVERIFY(form->addAttachmentToTree(QStringLiteral("kept.txt"), file(QStringLiteral("kept.txt")), false, 0));
        QVERIFY(form->addAttachmentToTree(QStringLiteral("lost.txt"), file(QStringLiteral("lost.txt")), false, 0));
        // Rows follow the order of attaching, so row 1 is lost.txt. What is deleted is the
        // window's own copy, not the original, which would not matter any more.
        QVERIFY(QFile::remove(attachments(form)->item(1)->data(AttachmentCopyRole).toString()));
        QStringList* told = answerBoxes(QMessageBox::Ok);
        const QString missing = QStringLiteral("The file of \"lost.txt\" is missing, so the message is shown without it.");
        QSignalSpy stored(form, &SendMailForm::storeEnded);
        if (atAnEnd) {
            form->keepUnsavedForEnd();
            QVERIFY(stored.wait(kTryWaitMs));
            // At an end of the process nobody can answer a box, so none may appear; the loss is
            // reported when the draft is opened again.
            QCOMPARE(*told, QStringList());
        } else {
            QTest::mouseClick(button(form, "saveToDraftButton"), Qt::LeftButton);
            QTRY_VERIFY(!form->isVisible());
            QCOMPARE(*told, QStringList { "The draft was saved without the file of \"lost.txt\": it could no "
                                          "longer be read." });
        }
        const QList<Email> drafts = draftsWithSubject(subject);
        QCOMPARE(drafts.size(), 1);
        // Both rows are in the database although one file is lost; the row is what lets the
        // reopened window name the file.
        QCOMPARE(m_manager->attachmentsList(drafts.first().id(), Attachment::Regular).size(), 2);
        delete form;

        told->clear();
        auto* reopened = new SendMailForm(&owner);
        reopened->setMessage(drafts.first().id());
        reopened->show();
        // The box may come only after show(), so the list is polled. The same text is expected in
        // both rows, also where the loss was already told at saving.
        QTRY_COMPARE(*told, QStringList { missing });
        QCOMPARE(rowNames(reopened), QStringList { "kept.txt" });
        // One typed character gives the window a change to save. The subject is different from now
        // on, so the draft is looked up by its id below.
        typeKeys(part<QLineEdit>(reopened, "lineEditSubject"), QStringLiteral("!"));
        QTest::mouseClick(button(reopened, "saveToDraftButton"), Qt::LeftButton);
        QTRY_VERIFY(!reopened->isVisible());
        // Still the one box from opening: the second save has nothing left to report.
        QCOMPARE(told->size(), 1);
        const QList<Attachment> rows = m_manager->attachmentsList(drafts.first().id(), Attachment::Regular);
        // The row of the lost file is gone now, and the remaining one still has its content.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(storedContent(rows.first()), QByteArray("content of kept.txt"));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("dropped"); // file names in the test folder, or URLs with a scheme
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("three files")
            << QStringList{ "a.txt", "b.pdf", "c.png" } << QStringList{ "a.txt", "b.pdf", "c.png" } << true;
        // A mixed drop is accepted as long as one local file is in it; the web address is left out
        // without spoiling the rest.
        QTest::newRow("web address refused")
            << QStringList{ "a.txt", "http://127.0.0.1/x.txt" } << QStringList{ "a.txt" } << true;
        QTest::newRow("only web addresses")
            << QStringList{ "http://127.0.0.1/x.txt", "ftp://127.0.0.1/y" } << QStringList() << false;
        QTest::newRow("folder refused") << QStringList{ "folder" } << QStringList() << false;
    }

    // Dropped local files become new rows; what could not be copied into the store is refused.
    void drops()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, rows);
        QFETCH(bool, accepted);
        QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("folder")));
        QList<QUrl> urls;
        for (const QString& name : qAsConst(dropped)) {
            // A colon marks a full URL; the other names are files created now in the test folder.
            // "folder" is a directory made above and must not be written as a file.
            if (name.contains(QLatin1Char(':'))) {
                urls << QUrl(name);
            } else {
                urls << QUrl::fromLocalFile(name == QLatin1String("folder") ? m_files.filePath(name) : file(name));
            }
        }
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        // A child counts as visible only when its window is shown, so the check of the attachments
        // pane needs this.
        form->show();
        QCOMPARE(drop(form, urls), accepted);
        QCOMPARE(rowNames(form), rows);
        QCOMPARE(part<QTreeView>(form, "treeViewAttachments")->isVisible(), !rows.isEmpty());
        QCOMPARE(form->isWindowModified(), !rows.isEmpty());
        QStandardItemModel* model = attachments(form);
        for (int row = 0; row < model->rowCount(); ++row) {
            // The names were compared above, so the rows match one to one. A new attachment keeps
            // its original path, is not marked as stored and has no id, as there is no database
            // row for it yet.
            QCOMPARE(model->item(row)->data(AttachmentPathRole).toString(), m_files.filePath(rows.at(row)));
            QCOMPARE(model->item(row)->data(AttachmentStoredRole).toBool(), false);
            QVERIFY(!model->item(row)->data(AttachmentIdRole).isValid());
        }
    }

    void addFiles_data()
    {
        QTest::addColumn<QStringList>("chosen"); // "-" in front: gone before it is attached
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("cancelled") << QStringList() << QStringList() << QStringList();
        QTest::newRow("two files") << QStringList{ "b.txt", "a.txt" } << QStringList{ "b.txt", "a.txt" }
                                   << QStringList();
        // Attaching the same file twice is allowed and gives two rows.
        QTest::newRow("same file twice") << QStringList{ "a.txt", "a.txt" } << QStringList{ "a.txt", "a.txt" }
                                         << QStringList();
        QTest::newRow("one gone") << QStringList{ "a.txt", "-gone.txt" } << QStringList{ "a.txt" }
                                  << QStringList{ "The file \"gone.txt\" could not be attached: it could not be read." };
        QTest::newRow("two gone") << QStringList{ "-x.txt", "-y.txt" } << QStringList()
                                  << QStringList{ "These files could not be attached, they could not be read:\nx.txt\ny.txt" };
    }

    // The file dialog's names become rows in its order, each file read into the window's own copy
    // at once; one that cannot be read is named to the user and left out; nothing chosen changes
    // nothing.
    void addFiles()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, rows);
        QStringList paths;
        for (const QString& name : qAsConst(chosen)) {
            // A leading "-" is cut off and the file is not created, so the dialog returns a path
            // with nothing behind it.
            paths << (name.startsWith(QLatin1Char('-')) ? m_files.filePath(name.mid(1)) : file(name));
        }
        QString caption;
        DialogSeam::setFileDialogResponder([&](const DialogSeam::FileDialogRequest& request) {
            caption = request.caption;
            // The chosen paths are returned in one string with a newline between them; an empty
            // choice gives an empty string, as a cancelled dialog does.
            return paths.join(QLatin1Char('\n'));
        });
        QStringList* told = answerBoxes(QMessageBox::Ok);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->show();
        QTest::mouseClick(button(form, "addAttachmentButton"), Qt::LeftButton);
        QCOMPARE(caption, QStringLiteral("Select Files"));
        QCOMPARE(rowNames(form), rows);
        QTEST(*told, "told");
        QCOMPARE(part<QTreeView>(form, "treeViewAttachments")->isVisible(), !rows.isEmpty());
        QCOMPARE(form->isWindowModified(), !rows.isEmpty());
        QCOMPARE(button(form, "saveToDraftButton")->isEnabled(), !rows.isEmpty());
        QStandardItemModel* model = attachments(form);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString copy = model->item(row)->data(AttachmentCopyRole).toString();
            // The copy lies in the store's folder and is read back through the cipher device, so
            // its content is compared in plain form.
            QVERIFY(copy.startsWith(filesDirPath()));
            QCOMPARE(storedContent(copy), QByteArray("content of ") + rows.at(row).toUtf8());
        }
    }

    // The window's copy of an attached file is the letter's from then on: its original may go, and
    // a second letter of the same file gets its own; the copy goes with its row, and with the window.
    void attachedFileCopies()
    {
        const QString original = file(QStringLiteral("report.txt"));
        // The original lies in the test folder, outside the store, so the numbers below count only
        // the copies: two more after attaching, and the same list as here once the window is gone.
        const QStringList before = storedFiles();
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        QVERIFY(form->addAttachmentToTree(QStringLiteral("report.txt"), original, false, 0));
        QVERIFY(form->addAttachmentToTree(QStringLiteral("report.txt"), original, false, 0));
        QVERIFY(QFile::remove(original));
        QStandardItemModel* model = attachments(form);
        const QString first = model->item(0)->data(AttachmentCopyRole).toString();
        const QString second = model->item(1)->data(AttachmentCopyRole).toString();
        QVERIFY(first != second);
        QCOMPARE(storedFiles().size(), before.size() + 2);
        QCOMPARE(storedContent(second), QByteArray("content of report.txt"));
        // Only the copy of the deleted row may go; the second one was made from the same original
        // and must stay.
        form->deleteAttachmentFromTree(model->index(0, 0));
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(second));
        delete form;
        QCOMPARE(storedFiles(), before);
    }

    // The menu offers Open and Delete only on a row; deleting the last row hides the pane and
    // marks nothing; opening hands a new file to the platform and decrypts a stored one first.
    void attachmentRows()
    {
        const QString local = file(QStringLiteral("local.txt"));
        bool ok = false;
        const QString stored = m_manager->copyFiles(local, &ok);
        QVERIFY(ok);
        Email email;
        email.setProfileId(m_active);
        email.setType(Drafts);
        QVERIFY(m_manager->addEmail(&email));
        // QString::remove() changes its string in place, so it works on a copy: the full path is
        // needed again below. The row is called kept.txt although its content comes from
        // local.txt.
        Attachment attachment(email.id(), QString(stored).remove(filesDirPath()), QStringLiteral("kept.txt"),
            Attachment::Regular, true);
        QVERIFY(m_manager->addAttachment(&attachment));

        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->show();
        form->addAttachmentToTree(QStringLiteral("local.txt"), local, false, 0);
        form->addAttachmentToTree(QStringLiteral("kept.txt"), stored, true, attachment.id());
        // An id that belongs to no attachment in the database, so opening this row has to fail.
        form->addAttachmentToTree(QStringLiteral("missing.txt"), stored, true, attachment.id() + 100);
        // Adding the rows is not what is tested here; with the mark cleared, the check at the end
        // shows that deleting them sets nothing.
        form->setWindowModified(false);
        QStandardItemModel* model = attachments(form);
        QCOMPARE(model->item(1)->data(AttachmentIdRole).toInt(), attachment.id());

        QMenu* onNothing = form->createAttachmentsMenu(QModelIndex());
        QCOMPARE(menuTexts(onNothing), QStringList{ "Add Attachment" });
        QMenu* onRow = form->createAttachmentsMenu(model->index(0, 0));
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(menuTexts(onRow), (QStringList{ "Open", "Add Attachment", "Delete Attachment" }));
        QVERIFY(onRow->actions().first()->font().bold());

        QStringList* warned = answerBoxes(QMessageBox::Ok);
        form->processAttachmentsMenuAction(onRow->actions().first(), model->index(0, 0));
        // A new file is opened by its original path; no copy is involved.
        QCOMPARE(m_opened.urls, QList<QUrl>{ QUrl::fromLocalFile(local) });
        emit part<QTreeView>(form, "treeViewAttachments")->doubleClicked(model->index(1, 0));
        QCOMPARE(m_opened.urls.size(), 2);
        // The stored file is opened as a readable copy that bears the attachment's name, so the
        // program the platform picks sees the right file type.
        QCOMPARE(QFileInfo(m_opened.urls.last().toLocalFile()).fileName(), QStringLiteral("kept.txt"));
        QFile plain(m_opened.urls.last().toLocalFile());
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("content of local.txt"));
        QVERIFY(warned->isEmpty());
        form->openAttachmentWithDefaultProgram(model->index(2, 0));
        QCOMPARE(*warned, QStringList{ "An error occurred while opening the file." });
        // The failed opening must not hand anything to the platform.
        QCOMPARE(m_opened.urls.size(), 2);

        // Row 0 is deleted each time, since the rows below move up. The pane has to stay visible
        // at 2 and 1 rows left and disappear at 0.
        for (int left = 2; left >= 0; --left) {
            form->processAttachmentsMenuAction(onRow->actions().last(), model->index(0, 0));
            QCOMPARE(model->rowCount(), left);
            QCOMPARE(part<QTreeView>(form, "treeViewAttachments")->isVisible(), left > 0);
        }
        QVERIFY(!form->isWindowModified());
    }

    // The menu lists the stored signatures by their current names; a chosen one replaces the
    // body's block; a sender change brings that account's signature or takes the block out.
    void signatureMenu()
    {
        bool ok = false;
        for (const Signature& old : m_manager->signaturesList(&ok)) {
            // This also removes the signature that fillProfiles() looks for. Test functions run in
            // the order of their declaration, so this one has to stay after it.
            QVERIFY(m_manager->removeSignature(old.id()));
        }
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        QMenu* menu = form->signaturesMenu();
        QCOMPARE(button(form, "signatureButton")->menu(), menu);
        // The menu is filled when it is about to show; emitting the signal does that without
        // opening a popup.
        emit menu->aboutToShow();
        QCOMPARE(menuTexts(menu), (QStringList{ "-", "Signatures..." }));

        Signature first(QStringLiteral("Work"), QStringLiteral("<i>First Sig</i>"));
        Signature second(QStringLiteral("Home"), QStringLiteral("<i>Second Sig</i>"));
        QVERIFY(m_manager->addSignature(&first) && m_manager->addSignature(&second));
        emit menu->aboutToShow();
        // The signatures stand in the order they were added, not by name: "Work" comes before
        // "Home".
        QCOMPARE(menuTexts(menu), (QStringList{ "Work", "Home", "-", "Signatures..." }));
        // Each signature action carries the signature's id, and the entry that opens the list of
        // signatures carries 0, which tells the two kinds apart.
        QCOMPARE(menu->actions().at(1)->data().toInt(), second.id());
        QCOMPARE(menu->actions().last()->data().toInt(), 0);
        first.setName(QStringLiteral("Office"));
        QVERIFY(m_manager->editSignature(first));
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Office"));

        WysiwygEditor* editor = form->findChild<WysiwygEditor*>();
        // Two signatures are chosen one after the other; a single block with the second text shows
        // that the first was replaced and not kept beside it.
        emit menu->triggered(menu->actions().at(0));
        emit menu->triggered(menu->actions().at(1));
        QCOMPARE(signatureBlocks(form), 1);
        QVERIFY(editor->toPlainText().contains(QStringLiteral("Second Sig")));
        QVERIFY(!editor->toPlainText().contains(QStringLiteral("First Sig")));
        QCOMPARE(form->signatureHtml(first.id()), QStringLiteral("<br><div class=sig>--<br><i>First Sig</i></div><br>"));
        // An id without a signature gives an empty string, so nothing would be put into the body.
        QCOMPARE(form->signatureHtml(second.id() + 100), QString());

        Profile withSignature = m_manager->profile(m_withSignature, &ok);
        // The signature this account had was removed above, so it gets one that exists now.
        withSignature.setSignatureIdNewMessages(first.id());
        QVERIFY(m_manager->editProfile(withSignature));
        auto* senders = part<QComboBox>(form, "comboBoxFrom");
        // Fills the senders after the account was edited and selects the first one. The change of
        // index below is then a real one, and a combo box reports only real changes.
        form->fillProfiles(0);
        senders->setCurrentIndex(senders->findData(m_withSignature));
        QVERIFY(editor->toPlainText().contains(QStringLiteral("First Sig")));
        QCOMPARE(signatureBlocks(form), 1);
        senders->setCurrentIndex(senders->findData(m_active));
        QCOMPARE(signatureBlocks(form), 0);
    }
};

// QTEST_MAIN creates the application object before the test object, which the QWidget member of
// the class needs.
QTEST_MAIN(TestSendMailForm)
#include "tst_sendmailform.moc"
