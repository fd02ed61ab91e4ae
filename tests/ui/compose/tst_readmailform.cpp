/*
 * Stores messages through the fixture, opens them in a ReadMailForm and checks what the window
 * shows, what it loads and which signals it sends. The form is worked through its child widgets,
 * found by object name, while the test plays the main window: it catches the signals and, where
 * needed, changes the stored message and shows it again. Message boxes are answered by responders,
 * which cleanup removes after each test. A local HTTP server stands for the remote host, and its
 * list of requests grows over the whole run, so the order of the tests that load from it matters.
 */
#include "composefixture.h"
#include "fakehttpserver.h"
#include "pagewords.h"
#include "share/tools/controls/dialogseam.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/compose/readmailform.h"
#include "windowshot.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QNetworkProxy>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

class TestReadMailForm : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    // No test clears its list of requests: a test needs either to be the first that loads
    // something or to count from the size it found.
    FakeHttpServer m_server;

    // Searches the whole tree below the form and gives null when name or type does not match, so
    // the object names in the form are part of what these tests depend on.
    template<typename T> static T* child(QWidget* form, const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }

    // The text as the reader sees it: markup that took effect is gone, while escaped markup such
    // as <b> stands as typed.
    static QString header(ReadMailForm* form) { return child<QTextEdit>(form, "textEditMessageHeader")->toPlainText(); }

    // A message with two files and an inline image, all stored.
    int messageWithFiles(QStringList* paths)
    {
        const int id = ComposeFixture::add(m_fixture.message(QStringLiteral("with files")));
        // The inline image stands between the two files on purpose. A list that left it out
        // properly has report.pdf in row 0 and notes.txt in row 1.
        const QList<QPair<QString, Attachment::AttachmentType>> parts {
            { QStringLiteral("report.pdf"), Attachment::Regular }, { QStringLiteral("inline.png"), Attachment::Inline },
            { QStringLiteral("notes.txt"), Attachment::Regular }
        };
        for (const auto& part : parts) {
            const QString relative = ComposeFixture::storeFile(pngBytes(Qt::red, 8));
            if (relative.isEmpty() || !ComposeFixture::addAttachment(id, relative, part.first, part.second)) {
                // 0 tells the caller that storing failed. QVERIFY cannot be used here, because it
                // returns without a value and this function returns an int.
                return 0;
            }
            *paths << getAttachmentAbsolutePath(relative);
        }
        return id;
    }

    // What the main window does with a read window's "Show": stores the message unblocked, then
    // shows it again.
    static void allowAsFromMainWindow(ReadMailForm* form, int id)
    {
        // setMessage is given nothing but the id, so the stored state has to change first; in the
        // other order the form would show the message as still blocked. QVERIFY leaves only this
        // helper when it fails, not the test that called it.
        QVERIFY(Manager::instance()->setEmailRemoteContentState(id, false));
        form->setMessage(id);
    }

    static bool allExist(const QStringList& paths)
    {
        for (const QString& path : paths) {
            if (!QFileInfo::exists(path)) {
                return false;
            }
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        // Qt builds its settings and data paths from the application name, so it is set before the
        // fixture starts.
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(m_fixture.start());
        QVERIFY(m_server.start());
        // Any path asked for gets the same blue PNG, so an image in a page loads whatever it is
        // called, and the tests tell images apart by the path requested.
        FakeHttpServer::Reply image;
        image.body = pngBytes(Qt::blue, 4);
        image.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        m_server.setDefaultReply(image);
    }

    // Runs after a failed test too. The responders hold references to local variables of the test
    // that set them, so none may stay for the next one.
    void cleanup() { DialogSeam::setMessageBoxResponder({}); }

    void cleanupTestCase() { m_fixture.stop(); }

    // Opening an unread message asks for it to be marked read (the main window stores it); the
    // header shows the stored values as text.
    void header_data()
    {
        QTest::addColumn<int>("importance");
        QTest::addColumn<bool>("withSendingDate");
        QTest::addColumn<QString>("expected");
        // The space in front is part of the check: the header text is trimmed, so something else
        // must stand before the importance line. The normal row has no such line and looks for
        // "From:" instead.
        QTest::newRow("low") << 0 << true << " This message was created with low importance";
        QTest::newRow("normal") << 1 << true << "From:";
        QTest::newRow("high, received date") << 2 << false << " This message was created with high importance";
    }

    void header()
    {
        QFETCH(int, importance);
        QFETCH(bool, withSendingDate);
        QFETCH(QString, expected);
        Email email = m_fixture.message(QStringLiteral("<b>Subject</b> & more"));
        email.setImportance(MessageImportance(importance));
        email.setFromAddress(QStringLiteral("Eve <eve@example.org>"));
        if (!withSendingDate) {
            // An invalid sending date makes the header fall back on the received date, which is
            // what the third row expects.
            email.setSendingDate(QDateTime());
        }
        const int id = ComposeFixture::add(email,
            { Address(0, QStringLiteral("ann@example.org"), QStringLiteral("Ann"), Address::To),
                Address(0, QStringLiteral("bob@example.org"), QString(), Address::Bcc) });
        ReadMailForm form;
        // The signal is sent while setMessage runs, so the spy has to be there before it.
        QSignalSpy markRead(&form, &ReadMailForm::markReadRequested);
        form.setMessage(id);
        QCOMPARE(form.getEmailId(), id);
        QCOMPARE(markRead.size(), 1);
        QCOMPARE(markRead.first().first().toInt(), id);
        // Line breaks, tabs and runs of spaces become single spaces, so one expected string can
        // span several lines of the header.
        const QString text = header(&form).simplified();
        QVERIFY2(text.contains(expected), qPrintable(text));
        const QDateTime date = withSendingDate ? email.sendingDate() : email.receivedDate();
        // Each string is searched for as a whole, which also fixes the order of the lines and
        // leaves no room for a Cc line between To and Bcc. Ann has a name and is shown as name and
        // address; Bob has none and is shown by his address alone.
        for (const QString& part : { QStringLiteral("From: Eve <eve@example.org> Sent Date: ")
                     + date.toLocalTime().toString(QStringLiteral("ddd, MMMM d, yyyy, hh:mm")),
                 QStringLiteral("Subject: <b>Subject</b> & more To: Ann <ann@example.org> Bcc: bob@example.org") }) {
            QVERIFY2(text.contains(part), qPrintable(text));
        }
        QVERIFY(!text.contains(QLatin1String(" Cc:")));
        QCOMPARE(text.contains(QLatin1String("importance")), importance != 1);
    }

    // A control of direction left open in the subject, the sender's or a recipient's name or an
    // attachment's name turns nothing round in the header and the attachments list: the
    // attachment shows its real extension.
    void outsideWordsReadInOrder_data() { addDirectionControlRows(); }
    void outsideWordsReadInOrder()
    {
        QFETCH(QChar, control);
        Email email = m_fixture.message(QStringLiteral("Re: %1your order").arg(control));
        email.setFromAddress(QStringLiteral("Ann %1Lee <ann@example.org>").arg(control));
        const int id = ComposeFixture::add(email,
            { Address(0, QStringLiteral("bea@example.org"), QStringLiteral("Bea %1Ray").arg(control), Address::To) });
        // Exactly 1024 bytes, so the size shown is a round 1.00 KB.
        const QString relative = ComposeFixture::storeFile(QByteArray(1024, 'x'));
        QVERIFY(ComposeFixture::addAttachment(
            id, relative, QStringLiteral("Invoice%1fdp.exe").arg(control), Attachment::Regular));
        ReadMailForm form;
        form.setMessage(id);
        const QString text = header(&form);
        // The line break must follow "your order" directly, so a closing mark added after the
        // subject would fail here even though it cannot be seen.
        QVERIFY2(readsInOrder(text) && text.contains(QLatin1String("your order\nTo:")), qPrintable(text));
        // Under a right-to-left override "Invoice" and "fdp.exe" would be read as
        // "Invoiceexe.pdf". The row's text must end with the real extension and then the size.
        const QString file = child<QTreeView>(&form, "treeViewAttachments")->model()->index(0, 0).data().toString();
        QVERIFY2(readsInOrder(file) && file.endsWith(QLatin1String("fdp.exe (1.00 KB)")), qPrintable(file));
    }

    // Trash shows "Restore" and the permanent delete; any other folder "Move to Trash" only.
    void deleteButtons_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("inbox") << false;
        QTest::newRow("trash") << true;
    }

    void deleteButtons()
    {
        QFETCH(bool, deleted);
        Email email = m_fixture.message(QStringLiteral("folder"));
        email.setDeleted(deleted);
        email.setRead(true);
        ReadMailForm form;
        form.setMessage(ComposeFixture::add(email));
        QCOMPARE(child<QToolButton>(&form, "buttonTrash")->text(),
            QString::fromLatin1(deleted ? "Restore" : "Move to Trash"));
        // The form is never shown in this test, so isVisible would be false for both rows.
        // isVisibleTo tells whether the button would appear together with the form.
        QCOMPARE(child<QToolButton>(&form, "buttonDeletePermanently")->isVisibleTo(&form), deleted);
    }

    // Only files are listed; showing the message again does not add rows.
    void attachments()
    {
        QStringList paths;
        const int id = messageWithFiles(&paths);
        QVERIFY(id > 0);
        ReadMailForm form;
        form.setMessage(id);
        // The second call must replace the rows: if it added to them, there would be 4 instead of
        // 2.
        form.setMessage(id);
        auto* tree = child<QTreeView>(&form, "treeViewAttachments");
        QVERIFY(tree->isVisibleTo(&form));
        QCOMPARE(tree->model()->rowCount(), 2);
        QVERIFY(tree->model()->index(0, 0).data().toString().startsWith(QLatin1String("report.pdf (")));
        QVERIFY(tree->model()->index(1, 0).data().toString().startsWith(QLatin1String("notes.txt (")));
        // Each row carries the id of its stored attachment in this role, beside the text that is
        // shown.
        QVERIFY(tree->model()->index(0, 0).data(AttachmentIdRole).toInt() > 0);

        // The same form goes on to a message without files, so rows left from the one before would
        // be noticed, and the empty list has to hide.
        form.setMessage(ComposeFixture::add(m_fixture.message(QStringLiteral("no files"))));
        QCOMPARE(tree->model()->rowCount(), 0);
        QVERIFY(!tree->isVisibleTo(&form));
    }

    // The pane shows the file's own size, not that of its encrypted stored copy.
    void attachmentSize_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("shown");
        // 594 is below 1024, so the size stays in bytes and a difference of a single byte would
        // show.
        QTest::newRow("plain") << QByteArray() << 594 << "report.pdf (594.00 bytes)";
        QTest::newRow("encrypted") << QByteArray("size password") << 594 << "report.pdf (594.00 bytes)";
        QTest::newRow("encrypted, empty") << QByteArray("size password") << 0 << "report.pdf (0.00 bytes)";
    }

    void attachmentSize()
    {
        QFETCH(QByteArray, password);
        QFETCH(int, size);
        QFETCH(QString, shown);
        // Stored files take the key of the previous password until the next start.
        DbTest::setPasswords(password, password);
        const int id = ComposeFixture::add(m_fixture.message(QStringLiteral("sized")));
        const QString relative = ComposeFixture::storeFile(QByteArray(size, 'p'));
        QVERIFY(!relative.isEmpty());
        QVERIFY(ComposeFixture::addAttachment(id, relative, QStringLiteral("report.pdf"), Attachment::Regular));
        ReadMailForm form;
        form.setMessage(id);
        // The text is copied out before the passwords are cleared, and they are cleared before the
        // comparison: a failed QCOMPARE returns at once and would leave them set for the tests
        // that follow.
        const QString text = child<QTreeView>(&form, "treeViewAttachments")->model()->index(0, 0).data().toString();
        DbTest::setPasswords(QByteArray(), QByteArray());
        QCOMPARE(text, shown);
    }

    // Esc closes the window, wherever in it the focus is.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("window") << QString();
        QTest::newRow("message view") << "webView";
        QTest::newRow("attachments") << "treeViewAttachments";
    }

    void escapeCloses()
    {
        QFETCH(QString, focus);
        QStringList paths;
        const int id = messageWithFiles(&paths);
        QVERIFY(id > 0);
        ReadMailForm form;
        form.setMessage(id);
        form.show();
        form.activateWindow();
        // Keyboard focus works only in an active window, so the test waits for that before it sets
        // the focus.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // An empty name means the form itself; the other rows give the key to a child, which must
        // not keep it for itself.
        QWidget* target = focus.isEmpty() ? &form : form.findChild<QWidget*>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        // Polls for up to five seconds, so the window may also close a moment after the key.
        QTRY_VERIFY(!form.isVisible());
    }

    // A file no program takes is reported by its name, so the user knows to save it instead.
    void openWithoutProgram()
    {
        QStringList paths;
        const int id = messageWithFiles(&paths);
        QVERIFY(id > 0);
        ReadMailForm form;
        form.setMessage(id);
        QStringList said;
        DialogSeam::setMessageBoxResponder([&said](const DialogSeam::MessageBoxRequest& request) {
            said << request.text;
            return QMessageBox::Ok;
        });
        // A handler without the slot: the desktop finds no program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noSuchSlot");
        // Qt warns when the handler's slot is missing. The warning is announced before the file is
        // opened, and the test also fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
        auto* tree = child<QTreeView>(&form, "treeViewAttachments");
        // Sends the view's own signal in place of a real double click, so the form need not be
        // shown.
        emit tree->doubleClicked(tree->model()->index(0, 0));
        // Removed before the comparison, so that a failure there does not leave file links broken
        // for the later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(said,
            QStringList { "No program is set up to open \"report.pdf\". Save the file and open it with a program of "
                          "your choice." });
    }

    void screenshot()
    {
        QStringList paths;
        ReadMailForm form;
        form.setMessage(messageWithFiles(&paths));
        QString problem;
        // The words come from three parts of the window: the toolbar, the header with the subject
        // and the list of attachments.
        QVERIFY2(WindowShot::check(&form,
                     { QStringLiteral("Reply to All"), QStringLiteral("Move to Trash"), QStringLiteral("with files"),
                         QStringLiteral("report.pdf") },
                     QStringLiteral("readmailform"), &problem),
            qPrintable(problem));
    }

    // The toolbar asks the owner; the move to Trash closes the window.
    void toolbarSignals()
    {
        ReadMailForm form;
        const int id = ComposeFixture::add(m_fixture.message(QStringLiteral("signals")));
        form.setMessage(id);
        form.show();
        // The spies are made after the message is shown, so they hold only what the clicks below
        // cause.
        QSignalSpy send(&form, &ReadMailForm::sendRequested);
        QSignalSpy print(&form, &ReadMailForm::printRequested);
        QSignalSpy toggle(&form, &ReadMailForm::toggleDeletedStateRequested);
        QSignalSpy closed(&form, &ReadMailForm::closeRequested);
        // The order matters: the first three clicks must give the kinds 0, 1 and 2, which the loop
        // below compares by position. Print has a signal of its own and adds nothing to send.
        for (const char* name : { "buttonReply", "buttonReplyAll", "buttonForward", "buttonPrint" }) {
            child<QToolButton>(&form, name)->click();
        }
        QCOMPARE(send.size(), 3);
        for (int kind = 0; kind < 3; ++kind) {
            QCOMPARE(send.at(kind), (QVariantList { id, kind }));
        }
        // value(0) gives an empty list when no signal came, so the comparison fails with a message
        // instead of reading past the end.
        QCOMPARE(print.value(0), QVariantList { id });
        // Replying, forwarding and printing leave the window open; only the move to Trash below
        // closes it.
        QVERIFY(form.isVisible());
        child<QToolButton>(&form, "buttonTrash")->click();
        QCOMPARE(toggle.value(0), QVariantList { id });
        QCOMPARE(closed.size(), 1);
        QVERIFY(!form.isVisible());
    }

    // Once the user agreed, the window asks the main window to remove the message for good and
    // closes; it removes nothing itself. Answered No, nothing is asked and it stays.
    void deletePermanently_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("answered No") << false;
        QTest::newRow("answered Yes") << true;
    }

    void deletePermanently()
    {
        QFETCH(bool, confirmed);
        QStringList paths;
        const int id = messageWithFiles(&paths);
        QVERIFY(id > 0);
        QVERIFY(Manager::instance()->editEmails({ id }, m_fixture.profileId(), 0, Inbox, false, true));
        QStringList asked;
        // Records the question and answers it as the data row says. The references to local
        // variables hold until cleanup removes the responder.
        DialogSeam::setMessageBoxResponder([&](const DialogSeam::MessageBoxRequest& request) {
            asked << request.text;
            return confirmed ? QMessageBox::Yes : QMessageBox::No;
        });
        ReadMailForm form;
        form.setMessage(id);
        form.show();
        QSignalSpy closed(&form, &ReadMailForm::closeRequested);
        QSignalSpy removal(&form, &ReadMailForm::deletePermanentlyRequested);
        child<QToolButton>(&form, "buttonDeletePermanently")->click();

        // The question is asked exactly once in both rows, the one answered No included.
        QCOMPARE(asked, QStringList { "Are you sure you want to delete selected messages permanently?" });
        QCOMPARE(removal.size(), confirmed ? 1 : 0);
        if (confirmed) {
            QCOMPARE(removal.first().first().toInt(), id);
        }
        QCOMPARE(closed.size(), confirmed ? 1 : 0);
        QCOMPARE(form.isVisible(), !confirmed);
        // Checked after Yes as well: nobody handles the signal here, so files and message can be
        // gone only if the form removed them itself.
        QVERIFY(allExist(paths));
        const Email after = Manager::instance()->email(id);
        QVERIFY(after.id() == id && !after.isCompletelyRemoved());
    }

    // Remote images of a blocked message reach nobody until "Show" asked for them and the main
    // window stored the message unblocked and showed it again; then the message stays unblocked.
    void remoteContentUntilShow()
    {
        Email email = m_fixture.message(QStringLiteral("remote"));
        email.setRemoteContentBlocked(true);
        email.setEmailHtml(
            QStringLiteral("<p>Look</p><img id=\"remote\" src=\"%1/picture.png\">").arg(m_server.baseUrl()));
        const int id = ComposeFixture::add(email);
        ReadMailForm form;
        auto* view = child<QWebView>(&form, "webView");
        // Without this a proxy set up on the machine could take the requests, and the local server
        // would never see them.
        view->page()->networkAccessManager()->setProxy(QNetworkProxy::NoProxy);
        // Before any message is shown the view carries the id 0.
        QCOMPARE(view->property("emailId").toInt(), 0);
        form.show();
        form.setMessage(id);
        auto* bar = child<QWidget>(&form, "blockedContentInfoWidget");
        // The bar appears once the blocked message is shown. Waiting for it first gives the empty
        // request list below a meaning; checked at once, it would be empty in any case.
        QTRY_VERIFY(bar->isVisible());
        // Holds only while no earlier test has loaded from the server. QtTest runs the tests in
        // the order they are declared, so one that does has to stand below this one.
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(Manager::instance()->email(id).isRemoteContentBlocked());

        QSignalSpy asked(&form, &ReadMailForm::remoteContentRequested);
        child<QPushButton>(&form, "unblockContentButton")->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toInt(), id);
        // The click by itself neither loads nor stores anything. It only sends the id, and the
        // state changes in the next step.
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(Manager::instance()->email(id).isRemoteContentBlocked());
        allowAsFromMainWindow(&form, id);
        // The image is fetched after setMessage has returned, so the request is waited for.
        QTRY_VERIFY(!m_server.requests().isEmpty());
        QCOMPARE(m_server.requests().first().path, QByteArray("/picture.png"));
        QVERIFY(!Manager::instance()->email(id).isRemoteContentBlocked());
        QVERIFY(!bar->isVisible());
        // Script is off in message views; an element still evaluates the test's own.
        QTRY_VERIFY(view->page()
                        ->mainFrame()
                        ->documentElement()
                        .evaluateJavaScript(QStringLiteral("document.getElementById('msg-remote').naturalWidth"))
                        .toInt()
            > 0);
    }

    // In a thread, "Show" loads the shown message's remote images, not those of an earlier
    // message that keeps its own blocked.
    void showLoadsOnlyTheShownMessagesContent()
    {
        Email earlier = m_fixture.message(QStringLiteral("earlier"));
        // The reply below names this id in its references, which joins the two messages into one
        // thread.
        earlier.setMessageId(QStringLiteral("tracked@example.org"));
        earlier.setRemoteContentBlocked(true);
        earlier.setEmailHtml(QStringLiteral("<img src=\"%1/earlier-pixel.png\">").arg(m_server.baseUrl()));
        ComposeFixture::add(earlier);
        Email email = m_fixture.message(QStringLiteral("reply"));
        email.setMessageId(QStringLiteral("answer@example.org"));
        email.setReferences({ QStringLiteral("tracked@example.org") });
        email.setRemoteContentBlocked(true);
        email.setEmailHtml(QStringLiteral("<img id=\"shown\" src=\"%1/shown-picture.png\">").arg(m_server.baseUrl()));
        const int id = ComposeFixture::add(email);
        // Requests of earlier tests are still in the list. With 1 there already and 1 added, the
        // loop at the end reads index 1 alone.
        const int before = m_server.requests().size();
        ReadMailForm form;
        auto* view = child<QWebView>(&form, "webView");
        view->page()->networkAccessManager()->setProxy(QNetworkProxy::NoProxy);
        form.show();
        form.setMessage(id);
        QTRY_VERIFY(child<QWidget>(&form, "blockedContentInfoWidget")->isVisible());
        QSignalSpy asked(&form, &ReadMailForm::remoteContentRequested);
        child<QPushButton>(&form, "unblockContentButton")->click();
        QCOMPARE(asked.size(), 1);
        // The id is taken from the signal and not from the local variable: if the form named the
        // earlier message, that one would be unblocked and the picture waited for below would not
        // load.
        allowAsFromMainWindow(&form, asked.first().first().toInt());
        // Waits until the wanted picture is drawn before the requests are read, so that the page
        // has had time to ask for its images.
        QTRY_VERIFY(view->page()
                        ->mainFrame()
                        ->documentElement()
                        .evaluateJavaScript(QStringLiteral("document.getElementById('msg-shown').naturalWidth"))
                        .toInt()
            > 0);
        QStringList paths;
        for (int i = before; i < m_server.requests().size(); ++i) {
            paths << QString::fromLatin1(m_server.requests().at(i).path);
        }
        QCOMPARE(paths, QStringList { QStringLiteral("/shown-picture.png") });
        // Shows that the messages really were joined. Without the link the earlier one would not
        // be in the page, and its missing request would prove nothing.
        QVERIFY(Manager::instance()->email(id).referencedEmailIds().size() == 1);
    }

    // Each line of a plain-text message is drawn on a line of its own, whatever separates them.
    void plainTextLines_data() { PageWords::addLineSeparatorRows(); }
    void plainTextLines()
    {
        QFETCH(QString, separator);
        const QStringList lines { QStringLiteral("Line one"), QStringLiteral("Line two"), QStringLiteral("Line three") };
        Email email = m_fixture.message(QStringLiteral("plain"));
        email.setEmailText(lines.join(separator));
        const int id = ComposeFixture::add(email);
        ReadMailForm form;
        // Wide enough for lines of two words, so a break on the screen comes from the separator
        // and not from wrapping.
        form.resize(800, 600);
        form.show();
        form.setMessage(id);
        QWebFrame* frame = child<QWebView>(&form, "webView")->page()->mainFrame();
        // The page is filled after setMessage returns. The last line is the one waited for, so the
        // first two are there as well.
        QTRY_VERIFY(frame->toPlainText().contains(QLatin1String("Line three")));
        // Checks where the lines are drawn and not just the text, which could hold line breaks
        // that the page does not show.
        QVERIFY2(PageWords::onLinesOfTheirOwn(frame, lines), qPrintable(frame->toHtml()));
    }

    // The thread's action links reach the owner as clicked links naming their message.
    void actionLinks()
    {
        Email earlier = m_fixture.message(QStringLiteral("earlier"));
        earlier.setMessageId(QStringLiteral("a@example.org"));
        // Stored before the reply, whose reference then has a message to point to. Its id is
        // needed for the second link.
        const int earlierId = ComposeFixture::add(earlier);
        Email email = m_fixture.message(QStringLiteral("reply"));
        email.setMessageId(QStringLiteral("b@example.org"));
        email.setReferences({ QStringLiteral("a@example.org") });
        const int id = ComposeFixture::add(email);
        ReadMailForm form;
        form.show();
        form.setMessage(id);
        QSignalSpy clicked(&form, &ReadMailForm::linkClicked);
        child<QWebView>(&form, "webView")
            ->page()
            ->mainFrame()
            ->documentElement()
            .evaluateJavaScript(
                QStringLiteral("document.querySelector('a[href=\"click:reply-all-clicked-%1\"]').click();"
                               "document.querySelector('a[href=\"click:forward-clicked-%2\"]').click();")
                    .arg(id)
                    .arg(earlierId));
        QTRY_COMPARE(clicked.size(), 2);
        // The signals come in the order of the clicks, so position 0 is the reply to all and
        // position 1 the forward.
        QCOMPARE(clicked.at(0).at(0).toUrl(), QUrl(QStringLiteral("click:reply-all-clicked-%1").arg(id)));
        QCOMPARE(clicked.at(1).at(0).toUrl(), QUrl(QStringLiteral("click:forward-clicked-%1").arg(earlierId)));
    }

    // A right click on nothing shows no menu; one on an image or a link goes to the view.
    void bodyContextMenu()
    {
        Email email = m_fixture.message(QStringLiteral("menu"));
        // Without a margin the link sits at the top left of the body, and the empty block under it
        // gives a large area with nothing to click on.
        email.setEmailHtml(QStringLiteral("<p style=\"margin:0\"><a href=\"http://example.org/\">link</a></p>"
                                          "<div style=\"height:400px\"></div>"));
        ReadMailForm form;
        form.resize(600, 600);
        form.show();
        form.setMessage(ComposeFixture::add(email));
        auto* view = child<QWebView>(&form, "webView");
        QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(300, 300));
        // The filter is called directly, so no real menu can open and hold up the test. True means
        // the event is used up and the view never sees it.
        QVERIFY(form.eventFilter(view, &empty));
        QContextMenuEvent onLink(QContextMenuEvent::Mouse, QPoint(12, 14));
        // False lets the event go on to the view, which then shows its own menu.
        QVERIFY(!form.eventFilter(view, &onLink));
        // Read after the filter has run for the point on the link: the copy action then carries
        // that link's address.
        QCOMPARE(view->page()->action(QWebPage::CopyLinkToClipboard)->data().toUrl(), QUrl("http://example.org/"));
    }
};

QTEST_MAIN(TestReadMailForm)
#include "tst_readmailform.moc"
