#include "mainwindowopsfixture.h"
#include "../compose/pagewords.h"
#include "progress.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/outsidetext.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/compose/readmailform.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"
#include "utils.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {
// Stands in for the windows the preview opens: each call is written down.
class RecordingWindow : public MainWindow
{
    Q_OBJECT

public:
    QStringList calls;
    // Letters the window opens for mail links, when set; each call is written down either way.
    bool composes = false;

public slots:
    void replyEmail(int emailId) { calls << QStringLiteral("reply %1").arg(emailId); }
    void replyAllEmail(int emailId) { calls << QStringLiteral("reply all %1").arg(emailId); }
    void forwardEmail(int emailId) { calls << QStringLiteral("forward %1").arg(emailId); }
    void showSendMailToDialog(const QString& to, const QString& subject)
    {
        calls << QStringLiteral("compose %1|%2").arg(to, subject);
    }
    void showSendMailLinkDialog(const QUrl& link, const QString& subject)
    {
        calls << QStringLiteral("compose %1|%2").arg(link.toString(), subject);
        if (composes) {
            MainWindow::showSendMailLinkDialog(link, subject);
        }
    }
    void onSendReportBtnClicked() { calls << QStringLiteral("report"); }
    void openUrl(const QUrl& url) { calls << QStringLiteral("open ") + url.toString(); }
};

const char kCell[] = "</td><td><span style=\" font-weight:600;\">";

QString row(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td>%1:%2%3</span></td></tr>").arg(label, QLatin1String(kCell), value);
}
} // namespace

// The preview of the selected message: header, body, remote-content banner, links and the
// attachments pane, on the real engine over a fresh database.
class TestMainWindowPreview : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    int m_account = 0;

    RecordingWindow* window() { return static_cast<RecordingWindow*>(f.window.data()); }
    QWebView* view() { return f.child<QWebView>("webViewMessage"); }
    QTextEdit* header() { return f.child<QTextEdit>("textEditMessageHeader"); }
    QWidget* banner() { return f.child<QWidget>("blockedContentInfoWidget"); }
    QTreeView* attachmentsTree() { return f.child<QTreeView>("attachmentsTreeView"); }
    bool shown(const char* name) { return f.child<QWidget>(name)->isVisibleTo(f.window.data()); }

    int addMessage(const QString& subject, const std::function<void(Email&)>& change = nullptr)
    {
        Email email = MainWindowOpsFixture::message(m_account, Inbox, subject, MainWindowOpsFixture::Read);
        if (change) {
            change(email);
        }
        return f.add(email);
    }

    void addAttachment(int emailId, const QString& name, int size, Attachment::AttachmentType type)
    {
        const QString relative = QStringLiteral("p/v/pv-%1-%2").arg(emailId).arg(qHash(name));
        const QString path = getAttachmentAbsolutePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(size, 'x')), qint64(size));
        file.close();
        Attachment attachment(emailId, relative, name, type, true);
        QVERIFY(Manager::instance()->addAttachment(&attachment));
    }

    void show() { f.showAccount(m_account); }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start([] { return new RecordingWindow; }));
        f.setMode(MainWindow::TableViewMode);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), window(), "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), window(), "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("ftp"), window(), "openUrl");
    }

    void init() { m_account = f.storeAccount(); }

    void cleanupTestCase()
    {
        for (const char* scheme : { "http", "https", "ftp" }) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }

    // Values are escaped; an importance other than normal puts its icon and sentence first;
    // empty Cc and Bcc give no row, an empty To still does.
    void headerHtml_data()
    {
        QTest::addColumn<int>("importance");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<QString>("expected");
        const QString table = row("From", "A &lt;a@x&gt;") + row("Sent Date", "Fri, March 1, 2024, 09:00")
            + row("Subject", "&lt;b&gt;x&lt;/b&gt;") + row("To", "");
        QTest::newRow("normal, no Cc or Bcc")
            << 1 << "" << "" << "<html><head/><body><table>" + table + "</table></body></html>";
        QTest::newRow("high, Cc")
            << 2 << "c@x" << ""
            << "<html><head/><body><img src=\":/res/images/importance-high.png\"> This message was created with "
               "high importance<table>"
                + table + row("Cc", "c@x") + "</table></body></html>";
        QTest::newRow("low, Bcc")
            << 0 << "" << "d@x & e@x"
            << "<html><head/><body><img src=\":/res/images/importance-low.png\"> This message was created with "
               "low importance<table>"
                + table + row("Bcc", "d@x &amp; e@x") + "</table></body></html>";
    }

    void headerHtml()
    {
        QFETCH(int, importance);
        QFETCH(QString, cc);
        QFETCH(QString, bcc);
        QFETCH(QString, expected);
        QCOMPARE(window()->createMessageInfo(QStringLiteral("A <a@x>"), QStringLiteral("Fri, March 1, 2024, 09:00"),
                     QStringLiteral("<b>x</b>"), QString(), cc, bcc, MessageImportance(importance)),
            expected);
    }

    // One selected message fills header, body, attachments and the reply row; a second
    // selected row empties them all again.
    void selection()
    {
        const int first = addMessage(QStringLiteral("<b>x</b>"), [](Email& email) {
            email.setFromAddress(QStringLiteral("A <a@x>"));
            email.setSendingDate(QDateTime());
            email.setEmailText(QStringLiteral("plain body"));
        });
        const int second = addMessage(QStringLiteral("second"));
        addAttachment(first, QStringLiteral("a.pdf"), 1536, Attachment::Regular);
        addAttachment(first, QStringLiteral("logo.png"), 10, Attachment::Inline);
        addAttachment(first, QStringLiteral("b.txt"), 500, Attachment::Regular);
        addAttachment(first, QStringLiteral("c.bin"), 1024, Attachment::Regular);
        show();

        QVERIFY(f.selectTableRows({ first }, first));
        const QString text = header()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("A <a@x>")) && text.contains(QStringLiteral("<b>x</b>")), qPrintable(text));
        // No sending date: the received one under "Sent Date".
        QVERIFY2(text.contains(QStringLiteral("Sent Date:\nFri, March 1, 2024, 09:00")), qPrintable(text));
        QCOMPARE(view()->property("emailId").toInt(), first);
        QTRY_VERIFY_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText().contains(QStringLiteral("plain body")), kTryWaitMs);
        QVERIFY(shown("widget"));
        QVERIFY(shown("attachmentsTreeView"));
        QAbstractItemModel* attachments = attachmentsTree()->model();
        QStringList listed;
        for (int i = 0; i < attachments->rowCount(); ++i) {
            listed << attachments->index(i, 0).data().toString();
            QVERIFY(attachments->index(i, 0).data(AttachmentIdRole).toInt() > 0);
        }
        QCOMPARE(listed, (QStringList { "a.pdf (1.50 KB)", "b.txt (500.00 bytes)", "c.bin (1.00 KB)" }));

        QVERIFY(f.selectTableRows({ first, second }, second));
        QCOMPARE(header()->toPlainText(), QString());
        QCOMPARE(view()->property("emailId").toInt(), 0);
        QVERIFY(!shown("widget"));
        QVERIFY(!shown("attachmentsTreeView"));
        QVERIFY(!shown("blockedContentInfoWidget"));
        QTRY_COMPARE_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText(), QString(), kTryWaitMs);

        // Only inline images: no attachments pane.
        const int inlineOnly = addMessage(QStringLiteral("inline only"));
        addAttachment(inlineOnly, QStringLiteral("pic.png"), 10, Attachment::Inline);
        window()->fillMessagesViewForCurrentFolder();
        QVERIFY(f.selectTableRows({ inlineOnly }, inlineOnly));
        QCOMPARE(view()->property("emailId").toInt(), inlineOnly);
        QVERIFY(!shown("attachmentsTreeView"));
    }

    // While another connection holds the database (a store's long transaction during a fetch), a
    // click on a conversation's row shows the conversation, each of its messages, and Save as draft
    // hands the letter over: neither waits on the window's thread for the file, whose loop goes on.
    // The draft is kept once the database is free.
    void conversationAndDraftWhileTheFileIsHeld()
    {
        const int first = addMessage(QStringLiteral("thread start"),
            [](Email& email) { email.setEmailText(QStringLiteral("the first words")); });
        const QString firstId = Manager::instance()->email(first).messageId();
        const int reply = addMessage(QStringLiteral("thread reply"), [&firstId](Email& email) {
            email.setReferences({ firstId });
            email.setSendingDate(email.sendingDate().addSecs(3600));
            email.setEmailText(QStringLiteral("the reply's words"));
        });
        show();
        auto* table = f.child<QTableView>("messagesTableView");
        const int row = f.tableRowOf(reply);
        QVERIFY(row >= 0);
        QCOMPARE(f.tableRowOf(first), -1);
        QVERIFY(f.db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        QSignalSpy shownSpy(f.window.data(), &MainWindow::previewShown);
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 3)).center());
        QVERIFY(shownSpy.wait(kTryWaitMs));
        QCOMPARE(shownSpy.last().first().toInt(), reply);
        const QString page = view()->page()->mainFrame()->toPlainText();
        QVERIFY2(page.contains(QLatin1String("the first words")) && page.contains(QLatin1String("the reply's words")),
            qPrintable(page));

        window()->showSendMailDialogFor(m_account);
        // The window deletes it once it closed.
        const QPointer<SendMailForm> form
            = f.window->findChildren<SendMailForm*>(QString(), Qt::FindDirectChildrenOnly).last();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject")), QStringLiteral("held draft"));
        QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("saveToDraftButton")), Qt::LeftButton);
        QVERIFY(form->isStoring());
        bool turned = false;
        QTimer::singleShot(0, form, [&turned] { turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(turned, kTryWaitMs);
        QVERIFY(form->isStoring());
        QVERIFY(f.db->exec(QStringLiteral("ROLLBACK")));
        QTRY_VERIFY_WITH_TIMEOUT(!form || !form->isVisible(), kTryWaitMs);
        QCOMPARE(DbTest::rows(f.db->db(),
                     QStringLiteral("SELECT subject FROM email WHERE type = 3 AND profile_id = %1").arg(m_account)),
            QStringList { "held draft" });
    }

    // Outside words with a control of direction left open in them (the subject, the sender's and
    // a recipient's names, an attachment's name) read in the order written in the table's cells,
    // the header and the attachments pane: the attachment shows its real extension.
    void outsideWordsReadInOrder_data() { addDirectionControlRows(); }
    void outsideWordsReadInOrder()
    {
        QFETCH(QChar, control);
        const int id = addMessage(QStringLiteral("Re: %1your order").arg(control), [control](Email& email) {
            email.setFromAddress(QStringLiteral("Ann %1Lee <ann@example.org>").arg(control));
        });
        Address to(id, QStringLiteral("bea@example.org"), QStringLiteral("Bea %1Ray").arg(control), Address::To);
        QVERIFY(f.db->addAddress(&to));
        addAttachment(id, QStringLiteral("Invoice%1fdp.exe").arg(control), 1024, Attachment::Regular);
        show();
        QVERIFY(f.selectShown(id));
        const int row = f.tableRowOf(id);
        QStringList shownWords;
        for (const int column : { 3, 4, 5 }) {
            shownWords << f.table()->item(row, column)->text();
        }
        shownWords << header()->toPlainText() << attachmentsTree()->model()->index(0, 0).data().toString();
        for (const QString& shown : qAsConst(shownWords)) {
            QVERIFY2(readsInOrder(shown), qPrintable(shown));
        }
        QVERIFY2(shownWords.at(0).endsWith(QLatin1String("your order")), qPrintable(shownWords.at(0)));
        QVERIFY2(shownWords.at(3).contains(QLatin1String("Ray <bea@example.org>")), qPrintable(shownWords.at(3)));
        QVERIFY2(shownWords.at(4).endsWith(QLatin1String("fdp.exe (1.00 KB)")), qPrintable(shownWords.at(4)));
    }

    void bracketAddressShown_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("shown");
        // A received row holds its whole entry; a written one the address and the name apart.
        QTest::newRow("received, quoted name that is an address")
            << "\"ann@old.example\" <ann@new.example>" << "" << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("received, unquoted name that is an address")
            << "ann@old.example <ann@new.example>" << "" << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("written, name that is an address")
            << "ann@new.example" << "ann@old.example" << "\"ann@old.example\" <ann@new.example>";
        QTest::newRow("received, name with a comma and an address")
            << "\"Lee, ann@old.example\" <ann@new.example>" << "" << "\"Lee, ann@old.example\" <ann@new.example>";
    }

    // The message list and the preview's header show a sender and a recipient by the address in
    // their angle brackets, the name that looks like another address quoted as a name.
    void bracketAddressShown()
    {
        QFETCH(QString, address);
        QFETCH(QString, alias);
        QFETCH(QString, shown);
        const QString sender = QStringLiteral("\"boss@company.example\" <spammer@x.example>");
        const int id = addMessage(QStringLiteral("names"), [&sender](Email& email) { email.setFromAddress(sender); });
        Address to(id, address, alias, Address::To);
        QVERIFY(f.db->addAddress(&to));
        show();
        QVERIFY(f.selectShown(id));
        const int row = f.tableRowOf(id);
        QCOMPARE(f.table()->item(row, 4)->text(), sender);
        QCOMPARE(f.table()->item(row, 5)->text(), shown);
        const QString text = header()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("From:\n") + sender + QLatin1Char('\n')), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("To:\n") + shown), qPrintable(text));
    }

    // A megabyte of subject (a header keeps up to about a million characters): the table's cell
    // and the header lay out a line of it with a mark, the column sorts by it whole and the
    // stored message keeps it whole.
    void longSubjectShownCut()
    {
        const QString subject = QStringLiteral("Re: ") + QString(1000 * 1000, QLatin1Char('x'));
        const int id = addMessage(subject);
        show();
        QVERIFY(f.selectShown(id));
        const QStandardItem* cell = f.table()->item(f.tableRowOf(id), 3);
        QVERIFY2(cell->text().size() <= OutsideText::kMaxLineLength, qPrintable(QString::number(cell->text().size())));
        QVERIFY(cell->text().startsWith(QLatin1String("Re: xx")) && cell->text().endsWith(QChar(0x2026)));
        QCOMPARE(cell->data(MainWindow::SortRole).toString(), subject);
        const QString text = header()->toPlainText();
        QVERIFY2(text.size() < 2 * OutsideText::kMaxLineLength, qPrintable(QString::number(text.size())));
        QVERIFY(text.contains(QLatin1String("Subject:\nRe: xx")));
        QCOMPARE(Manager::instance()->email(id).subject(), subject);
    }

    // With no message to show, the preview says why in a short hint.
    void emptyPreviewHint_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("hint");
        QTest::newRow("empty folder") << 0 << "There are no messages in this folder.";
        QTest::newRow("nothing selected") << 2 << "Select a message to read it here.";
    }

    void emptyPreviewHint()
    {
        QFETCH(int, messages);
        QFETCH(QString, hint);
        for (int i = 0; i < messages; ++i) {
            QVERIFY(addMessage(QStringLiteral("m%1").arg(i)));
        }
        show();
        f.child<QTableView>("messagesTableView")->clearSelection();
        window()->fillMessagePreview();
        QCOMPARE(view()->property("emailId").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText(), hint, kTryWaitMs);
    }

    void folderClickLoadsNoPageTwice_data()
    {
        QTest::addColumn<bool>("previewed");
        QTest::newRow("a message previewed") << true;
        QTest::newRow("nothing previewed") << false;
    }

    // Showing another folder empties the preview; one already empty loads no page again (each
    // load costs the window's thread a few milliseconds and a series of the engine's events).
    void folderClickLoadsNoPageTwice()
    {
        QFETCH(bool, previewed);
        const int id = addMessage(QStringLiteral("previewed"), [](Email& email) { email.setEmailText(QStringLiteral("the body")); });
        // Folders with rows: an empty one shows its hint once read.
        for (EmailType type : { Sent, Drafts }) {
            QVERIFY(f.add(MainWindowOpsFixture::message(m_account, type, QStringLiteral("kept"))) > 0);
        }
        show();
        auto* tree = f.child<QTreeView>("accountsTreeView");
        auto click = [&](int folderId) {
            const QModelIndex folder = f.folderRow(m_account, folderId)->index();
            // The accounts of the tests before stand above this one's.
            tree->scrollTo(folder);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(folder).center());
            QCOMPARE(tree->currentIndex(), folder);
            QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        };
        click(MainWindow::StandartFolderSent);
        if (previewed) {
            click(MainWindow::StandartFolderInbox);
            QSignalSpy shown(f.window.data(), &MainWindow::previewShown);
            QVERIFY(f.selectShown(id));
            QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kTryWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText().contains(QLatin1String("the body")), kTryWaitMs);
        }
        QSignalSpy loads(view()->page()->mainFrame(), &QWebFrame::loadFinished);
        click(MainWindow::StandartFolderDrafts);
        click(MainWindow::StandartFolderSent);
        click(MainWindow::StandartFolderDrafts);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText(), QString(), kTryWaitMs);
        // A page loaded by the last click would have finished before the hint loaded now.
        window()->fillMessagePreview();
        QTRY_COMPARE_WITH_TIMEOUT(
            view()->page()->mainFrame()->toPlainText(), QStringLiteral("Select a message to read it here."), kTryWaitMs);
        // The previewed message's page gave way to an empty one, once: the rows leaving with the
        // first click took its selection, which loads no hint of its own.
        QCOMPARE(loads.count(), previewed ? 2 : 1);
    }

    void hintFollowsTheList_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("change");
        for (int mode : { int(MainWindow::ListViewMode), int(MainWindow::TableViewMode) }) {
            const char* name = mode == MainWindow::ListViewMode ? "list" : "table";
            QTest::addRow("%s, mail arrives in the empty Inbox", name) << mode << "arrival";
            QTest::addRow("%s, Move All to Trash fills the empty Trash", name) << mode << "Move All to Trash";
            QTest::addRow("%s, Empty Trash empties the list", name) << mode << "Empty Trash";
        }
    }

    // The hint the preview shows in place of a message follows the rows beside it: mail
    // arriving in the folder shown empty, or the store's answer to a change that fills or
    // empties the folder shown, changes it.
    void hintFollowsTheList()
    {
        QFETCH(int, mode);
        QFETCH(QString, change);
        const QString none = QStringLiteral("There are no messages in this folder.");
        const QString select = QStringLiteral("Select a message to read it here.");
        const bool arrival = change == QLatin1String("arrival");
        const bool fills = change != QLatin1String("Empty Trash");
        if (!arrival) {
            QVERIFY(addMessage(QStringLiteral("taken"), [fills](Email& email) { email.setDeleted(!fills); }));
        }
        f.setMode(mode);
        show();
        if (!arrival) {
            f.selectFolder(m_account, MainWindow::StandartFolderTrash);
        }
        QAbstractItemView* rows = mode == MainWindow::ListViewMode
            ? static_cast<QAbstractItemView*>(f.child<QListView>("messagesListView"))
            : static_cast<QAbstractItemView*>(f.child<QTableView>("messagesTableView"));
        rows->clearSelection();
        window()->fillMessagePreview();
        QTRY_COMPARE_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText(), fills ? none : select, kTryWaitMs);

        if (arrival) {
            Email email = MainWindowOpsFixture::message(m_account, Inbox, QStringLiteral("arrived"));
            emit Manager::instance()->profileProgress(m_account)->incomingFinished(f.add(email));
        } else {
            QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
            const int folder = fills ? MainWindow::StandartFolderInbox : MainWindow::StandartFolderTrash;
            DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });
            const bool triggered = triggerFolderEntry(f.window.data(), f.folderRow(m_account, folder), change);
            DialogSeam::setMessageBoxResponder({});
            QVERIFY(triggered);
            QVERIFY(finished.wait(kTryWaitMs));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rows->model()->rowCount(), fills ? 1 : 0, kTryWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown(), kTryWaitMs);
        QCOMPARE(view()->property("emailId").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText(), fills ? select : none, kTryWaitMs);
        f.setMode(MainWindow::TableViewMode);
    }

    // Each line of a plain-text message is drawn on a line of its own, whatever separates them.
    void plainTextLines_data() { PageWords::addLineSeparatorRows(); }
    void plainTextLines()
    {
        QFETCH(QString, separator);
        const QStringList lines { QStringLiteral("Line one"), QStringLiteral("Line two"), QStringLiteral("Line three") };
        const int id = addMessage(QStringLiteral("plain"), [&](Email& email) { email.setEmailText(lines.join(separator)); });
        show();
        QVERIFY(f.selectTableRows({ id }, id));
        QWebFrame* frame = view()->page()->mainFrame();
        QTRY_VERIFY(frame->toPlainText().contains(QLatin1String("Line three")));
        QVERIFY2(PageWords::onLinesOfTheirOwn(frame, lines), qPrintable(frame->toHtml()));
    }

    // A held-back remote image shows the banner; Show stores the message as allowed and
    // renders it again without the banner.
    void remoteContentBanner()
    {
        // Each its own address: a picture that failed once is not asked for again. (The web
        // engine never asks well-known service ports such as 9.)
        const QString html = QStringLiteral("<p>look</p><img src=\"http://127.0.0.1:47001/%1.png\">");
        const int blocked = addMessage(QStringLiteral("blocked"), [html](Email& email) {
            email.setEmailHtml(html.arg(QStringLiteral("blocked")));
            email.setRemoteContentBlocked(true);
        });
        const int allowed = addMessage(
            QStringLiteral("allowed"), [html](Email& email) { email.setEmailHtml(html.arg(QStringLiteral("allowed"))); });
        show();
        QVERIFY(f.selectTableRows({ allowed }, allowed));
        QTRY_VERIFY_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText().contains(QStringLiteral("look")), kTryWaitMs);
        QVERIFY(!shown("blockedContentInfoWidget"));

        QVERIFY(f.selectTableRows({ blocked }, blocked));
        QTRY_VERIFY_WITH_TIMEOUT(shown("blockedContentInfoWidget"), kTryWaitMs);
        QVERIFY(f.written([&] { f.child<QPushButton>("unblockContentButton")->click(); }));
        QVERIFY(!Manager::instance()->email(blocked).isRemoteContentBlocked());
        QVERIFY(!shown("blockedContentInfoWidget"));
        QCOMPARE(view()->property("emailId").toInt(), blocked);
        QTRY_VERIFY_WITH_TIMEOUT(view()->page()->mainFrame()->toPlainText().contains(QStringLiteral("look")), kTryWaitMs);
        QVERIFY(!shown("blockedContentInfoWidget"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("help"); // a link of the help window
        QTest::addColumn<QString>("call");
        QTest::newRow("reply") << "click:reply-clicked-42" << false << "reply 42";
        QTest::newRow("reply all") << "click:reply-all-clicked-42" << false << "reply all 42";
        QTest::newRow("forward") << "click:forward-clicked-42" << false << "forward 42";
        QTest::newRow("id 0") << "click:reply-clicked-0" << false << "";
        QTest::newRow("negative id") << "click:forward-clicked--3" << false << "";
        QTest::newRow("no number") << "click:reply-clicked-4x" << false << "";
        QTest::newRow("other action") << "click:print-clicked-42" << false << "";
        QTest::newRow("mailto") << "mailto:ann@x.org?subject=hi" << false << "compose mailto:ann@x.org?subject=hi|";
        QTest::newRow("https") << "https://example.org/a?b=1" << false << "open https://example.org/a?b=1";
        QTest::newRow("ftp") << "ftp://example.org/f" << false << "open ftp://example.org/f";
        QTest::newRow("anchor in the page") << "#part2" << false << "";
        QTest::newRow("file") << "file:///etc/passwd" << false << "";
        QTest::newRow("help: report") << "sendreport" << true << "report";
        QTest::newRow("help: mail") << "mailto:care@example.org" << true
                                    << "compose mailto:care@example.org|BrevantMailClient feedback";
        QTest::newRow("help: web page") << "https://example.org/faq" << true << "open https://example.org/faq";
        QTest::newRow("help: ftp") << "ftp://example.org/f" << true << "";
        QTest::newRow("help: action link") << "click:reply-clicked-42" << true << "";
    }

    void links()
    {
        QFETCH(QString, url);
        QFETCH(bool, help);
        QFETCH(QString, call);
        window()->calls.clear();
        if (help) {
            window()->processClickedHelpLinks(QUrl(url));
        } else {
            window()->processClickedLinks(QUrl(url));
        }
        QCOMPARE(window()->calls, call.isEmpty() ? QStringList() : QStringList { call });
    }

    void mailLinkFillsTheLetter_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("href");
        // From, To, Cc, Bcc, subject and the text, as the new letter shows them.
        QTest::addColumn<QStringList>("letter");
        const QString meeting = QStringLiteral(
            "mailto:bob@mailtest.example,ann@mailtest.example?subject=Meeting%20at%2010&body=See%20you%20%3Cb%3Ethere"
            "%3C/b%3E%20%26%20then%0D%0ABring%20notes&cc=carl@mailtest.example");
        const QStringList meetingLetter { "", "bob@mailtest.example, ann@mailtest.example", "carl@mailtest.example", "",
            "Meeting at 10", "See you <b>there</b> & then\nBring notes" };
        QTest::newRow("preview: subject, text, cc, two addresses") << "preview" << meeting << meetingLetter;
        QTest::newRow("preview: unknown fields, bcc, UTF-8")
            << "preview"
            << "mailto:J%C3%B6rg%20%3Cjoerg@mailtest.example%3E?X-Mailer=evil&bcc=eve@mailtest.example"
               "&subject=Gr%C3%BC%C3%9Fe&In-Reply-To=%3Cx@y%3E&from=mallory@evil.example"
            << QStringList { "", "Jörg <joerg@mailtest.example>", "", "eve@mailtest.example", "Grüße", "" };
        QTest::newRow("preview: no subject")
            << "preview"
            << "mailto:bob@mailtest.example" << QStringList { "", "bob@mailtest.example", "", "", "", "" };
        QTest::newRow("conversation view") << "conversation" << meeting << meetingLetter;
        QTest::newRow("read window") << "read window" << meeting << meetingLetter;
        QTest::newRow("help: no subject")
            << "help"
            << "mailto:care@example.org"
            << QStringList { "", "care@example.org", "", "", "BrevantMailClient feedback", "" };
        QTest::newRow("help: its own subject")
            << "help"
            << "mailto:care@example.org?subject=Hello" << QStringList { "", "care@example.org", "", "", "Hello", "" };
    }

    // A mail link clicked in a message (the preview, the conversation view, a read window) opens
    // a letter from an account, filled as the link says: its addresses, subject, text (as text),
    // Cc and Bcc; nothing of its other fields. A link without a subject keeps the opener's.
    void mailLinkFillsTheLetter()
    {
        QFETCH(QString, where);
        QFETCH(QString, href);
        QFETCH(QStringList, letter);
        letter[0] = Manager::instance()->profile(m_account).email();
        const bool conversation = where == QLatin1String("conversation");
        int id = 0;
        if (where != QLatin1String("help")) {
            const int earlier = addMessage(QStringLiteral("asked"));
            id = addMessage(QStringLiteral("with a link"), [href, conversation, earlier](Email& email) {
                email.setEmailHtml(QStringLiteral("<p><a href=\"%1\">write to us</a></p>").arg(href.toHtmlEscaped()));
                email.setSendingDate(email.sendingDate().addSecs(60));
                if (conversation) {
                    email.setReferences({ Manager::instance()->email(earlier).messageId() });
                }
            });
        }
        f.setMode(conversation ? MainWindow::ListViewMode : MainWindow::TableViewMode);
        show();
        // Room for the message below the list, as the user gives it by moving the splitter.
        f.child<QSplitter>("splitter_rightPanel")
            ->setSizes(conversation ? QList<int> { 300, 0, 600 } : QList<int> { 0, 150, 450 });
        window()->composes = true;
        const QList<SendMailForm*> before = f.window->findChildren<SendMailForm*>();
        QWebView* page = view();
        if (where == QLatin1String("read window")) {
            f.window->openMessage(id);
            QCOMPARE(f.window->readMailForms().size(), 1);
            page = f.window->readMailForms().first()->findChild<QWebView*>(QStringLiteral("webView"));
        } else if (where == QLatin1String("preview")) {
            QVERIFY(f.selectShown(id));
        }
        if (where == QLatin1String("help")) {
            window()->processClickedHelpLinks(QUrl(href));
        } else {
            // The list shows its newest conversation by itself.
            QPoint at;
            const auto linkShown = [&] {
                const QWebElement link
                    = page->page()->mainFrame()->findFirstElement(QStringLiteral("a[href^='mailto:']"));
                at = link.geometry().center() - page->page()->mainFrame()->scrollPosition();
                return !link.isNull() && !link.geometry().isEmpty() && page->rect().contains(at);
            };
            QVERIFY2(
                TryWait::until(linkShown), qPrintable(QStringLiteral("%1x%2").arg(page->width()).arg(page->height())));
            QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, at);
        }
        QList<SendMailForm*> forms;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                forms = f.window->findChildren<SendMailForm*>();
                for (SendMailForm* form : before) {
                    forms.removeAll(form);
                }
                return !forms.isEmpty();
            }(),
            kTryWaitMs);
        window()->composes = false;
        QCOMPARE(forms.size(), 1);
        SendMailForm* form = forms.first();
        const auto line = [form](const char* name) { return form->findChild<QLineEdit*>(QLatin1String(name))->text(); };
        const QStringList shown { form->findChild<QComboBox*>(QStringLiteral("comboBoxFrom"))->currentText(),
            line("lineEditTo"), line("lineEditCc"), line("lineEditBcc"), line("lineEditSubject"),
            form->findChild<WysiwygEditor*>()->toPlainText().trimmed() };
        QCOMPARE(shown, letter);
        delete form;
        for (ReadMailForm* read : f.window->readMailForms()) {
            read->close();
        }
    }
};

QTEST_MAIN(TestMainWindowPreview)
#include "tst_mainwindow_preview.moc"
