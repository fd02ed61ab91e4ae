#include "../../spellcheck/testdictionaries.h"
#include "../../spellcheck/underlinepixels.h"
#include "composefixture.h"
#include "mime/htmltext.h"
#include "pagebox.h"
#include "pagewords.h"
#include "secure/networkaccessmanager.h"
#include "shownwords.h"
#include "trywait.h"
#include "ui/common/common.h"
#include "ui/compose/sendmailform.h"
#include "ui/editor/wysiwygeditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtPlugin>
#include <QtTest>

// Underlines come from the spell checker the web views load.
Q_IMPORT_PLUGIN(QtWebKitPlugin)

// The compose window filled from stored messages and storing through its own buttons, on the
// real engine facade over an encrypted database.
class TestSendMailFormSetup : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;
    QTemporaryDir m_dir;
    int m_source = 0;

    static QString line(SendMailForm* form, const char* name)
    {
        return form->findChild<QLineEdit*>(QLatin1String(name))->text();
    }

    static QStandardItemModel* attachments(SendMailForm* form)
    {
        return qobject_cast<QStandardItemModel*>(form->findChild<QTreeView*>()->model());
    }

    static QList<int> draftIds(int profileId)
    {
        QList<int> ids;
        for (const Email& email : Manager::instance()->emailsList(profileId, Drafts, QString(), 0, Qt::AscendingOrder, 0)) {
            ids << email.id();
        }
        return ids;
    }

    // A compose window answering or forwarding the message, stored first; null when it cannot be.
    static SendMailForm* answering(QWidget* owner, const Email& source, SendMailForm::MessageType type)
    {
        const int id = ComposeFixture::add(source);
        if (!id) {
            return nullptr;
        }
        auto* form = new SendMailForm(owner);
        form->setMessage(id, type);
        return form;
    }

    // Saves the window's message as a draft, with the button when one is given: the ids of the
    // drafts that came with it.
    QList<int> savedAsDraft(SendMailForm* form, QToolButton* button = nullptr)
    {
        const QList<int> before = draftIds(m_fixture.profileId());
        QSignalSpy stored(form, &SendMailForm::storeEnded);
        if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            form->saveToDraft();
        }
        // The store writer stores it off the window's thread.
        if (!stored.wait(kTryWaitMs)) {
            return {};
        }
        QList<int> added = draftIds(m_fixture.profileId());
        for (int id : before) {
            added.removeOne(id);
        }
        return added;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_fixture.start("setup password"));
        Email source = m_fixture.message(QStringLiteral("Plan <b>"));
        source.setFromAddress(QStringLiteral("Sam <sam@x.org>"));
        source.setMessageId(QStringLiteral("s@x"));
        source.setReferences({ QStringLiteral("o@x") });
        // The quoted body names a keystore and a local file besides text.
        source.setEmailHtml(QStringLiteral("<p>agenda</p><img src=\"../../keys/one.kst\">"
                                           "<img src=\"file:///etc/hostname\">"));
        m_source = ComposeFixture::add(source,
            { Address(0, QStringLiteral("one@example.org"), QString(), Address::To),
                Address(0, QStringLiteral("sam@x.org"), QString(), Address::To),
                Address(0, QStringLiteral("amy@x.org"), QString(), Address::To),
                Address(0, QStringLiteral("cat@x.org"), QString(), Address::Cc) });
        QVERIFY(m_source);
        const QString file = ComposeFixture::storeFile("file content");
        QVERIFY(ComposeFixture::addAttachment(m_source, file, QStringLiteral("f.txt"), Attachment::Regular));
    }

    void cleanupTestCase() { m_fixture.stop(); }

    void answer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("inReplyTo");
        QTest::addColumn<QStringList>("references");
        QTest::newRow("reply") << int(SendMailForm::Reply) << "RE: Plan <b>" << "Sam <sam@x.org>" << "" << 0
                               << QStringList { "s@x" } << QStringList { "o@x", "s@x" };
        QTest::newRow("reply all: sender first, own address dropped")
            << int(SendMailForm::ReplyAll) << "RE: Plan <b>" << "Sam <sam@x.org>, amy@x.org" << "cat@x.org" << 0
            << QStringList { "s@x" } << QStringList { "o@x", "s@x" };
        QTest::newRow("forward") << int(SendMailForm::Forward) << "FWD: Plan <b>" << "" << "" << 1 << QStringList()
                                 << QStringList();
    }

    // Prefixes, recipients, forwarded files and the threading headers of what the window stores;
    // the quoted header shows the subject as text, and the source is locked while the window is open.
    void answer()
    {
        QFETCH(int, type);
        QFETCH(QString, subject);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(int, files);
        QFETCH(QStringList, inReplyTo);
        QFETCH(QStringList, references);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(m_source, SendMailForm::MessageType(type));
        QCOMPARE(line(form, "lineEditSubject"), subject);
        QCOMPARE(line(form, "lineEditTo"), to);
        QCOMPARE(line(form, "lineEditCc"), cc);
        QCOMPARE(attachments(form)->rowCount(), files);
        if (files) {
            QVERIFY(attachments(form)->item(0)->data(AttachmentStoredRole).toBool());
        }
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("comboBoxFrom"))->currentText(),
            QStringLiteral("one@example.org"));
        const QString html = form->findChild<WysiwygEditor*>()->toHtml();
        QVERIFY2(html.contains(QLatin1String("Plan &lt;b&gt;")) && html.contains(QLatin1String("agenda")),
            qPrintable(html));
        QVERIFY(!form->isWindowModified());
        // Taken by the store writer.
        QTRY_VERIFY_WITH_TIMEOUT(Manager::instance()->email(m_source).isLocked(), kTryWaitMs);
        Email stored;
        form->setMessageIdRelatedValues(&stored);
        QCOMPARE(stored.inReplyTo(), inReplyTo);
        QCOMPARE(stored.references(), references);
        QVERIFY(!stored.messageId().isEmpty() && stored.messageId() != QLatin1String("s@x"));
        form->close();
        // Let go through the store writer.
        QTRY_VERIFY_WITH_TIMEOUT(!Manager::instance()->email(m_source).isLocked(), kTryWaitMs);
    }

    // An answer carries one prefix of its kind, whatever case the source wrote it in.
    void answerSubject_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("subject");
        QTest::newRow("reply to a reply") << int(SendMailForm::Reply) << "Re: Plan"
                                          << "Re: Plan";
        QTest::newRow("reply all, upper case") << int(SendMailForm::ReplyAll) << "RE: Plan"
                                               << "RE: Plan";
        QTest::newRow("lower case, no blank") << int(SendMailForm::Reply) << "re:Plan"
                                              << "re:Plan";
        QTest::newRow("forward a forward") << int(SendMailForm::Forward) << "Fwd: Plan"
                                           << "Fwd: Plan";
        QTest::newRow("forward, short form") << int(SendMailForm::Forward) << "FW: Plan"
                                             << "FW: Plan";
        QTest::newRow("forward a reply") << int(SendMailForm::Forward) << "Re: Plan"
                                         << "FWD: Re: Plan";
        QTest::newRow("reply to a forward") << int(SendMailForm::Reply) << "Fwd: Plan"
                                            << "RE: Fwd: Plan";
        QTest::newRow("a word, not a prefix") << int(SendMailForm::Reply) << "Regards"
                                              << "RE: Regards";
    }

    void answerSubject()
    {
        QFETCH(int, type);
        QFETCH(QString, source);
        QFETCH(QString, subject);
        const int id = ComposeFixture::add(m_fixture.message(source));
        QVERIFY(id);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(id, SendMailForm::MessageType(type));
        QCOMPARE(line(form, "lineEditSubject"), subject);
        form->close();
    }

    // The quote's header shows the source's words as written, references and all: "&#x202E;"
    // in a name or subject is no control of direction in the user's letter, "&amp;" no "&".
    void quoteHeaderWordsAsWritten_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::newRow("references") << "Frank &#x202E;live&#x202C; <f@x.org>"
                                    << "AT&amp;T &lt;b&gt; &#x2028;NOT PAID";
        QTest::newRow("controls") << QStringLiteral("Frank \u202elive\u202c <f@x.org>")
                                  << QStringLiteral("paid\u2028NOT PAID \u2067x");
    }
    void quoteHeaderWordsAsWritten()
    {
        QFETCH(QString, from);
        QFETCH(QString, subject);
        Email source = m_fixture.message(subject);
        source.setFromAddress(from);
        const int id = ComposeFixture::add(source);
        QVERIFY(id);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(id, SendMailForm::Reply);
        const QStringList lines = form->findChild<WysiwygEditor*>()->toPlainText().split(QLatin1Char('\n'));
        const auto shown = [](QString words) {
            for (QChar& c : words) {
                if (c == QChar(0x202e) || c == QChar(0x202c) || c == QChar(0x2067)) {
                    c = QChar::ReplacementCharacter;
                } else if (c == QChar(0x2028)) {
                    c = QLatin1Char(' ');
                }
            }
            return words;
        };
        QVERIFY2(lines.contains(QStringLiteral("From: ") + shown(from)), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY2(lines.contains(QStringLiteral("Subject: ") + shown(subject)), qPrintable(lines.join(QLatin1Char('|'))));
        form->close();
    }

    void remoteContent_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("source blocks remote content") << true;
        QTest::newRow("source allows remote content") << false;
    }

    // The quoted message's remote images load in the editor only as the source message says.
    void remoteContent()
    {
        QFETCH(bool, blocked);
        Email source = m_fixture.message(QStringLiteral("remote"));
        source.setRemoteContentBlocked(blocked);
        QWidget owner;
        SendMailForm* form = answering(&owner, source, SendMailForm::Forward);
        QVERIFY(form);
        auto* access = qobject_cast<NetworkAccessManager*>(
            form->findChild<WysiwygEditor*>()->webView()->page()->networkAccessManager());
        QVERIFY(access);
        QCOMPARE(access->blockState(), blocked);
    }

    // A reply saved as a draft copies none of the local files its quote names.
    void quotedFilesNotAttached()
    {
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(m_source, SendMailForm::Reply);
        QSignalSpy saved(form, &SendMailForm::draftSaved);
        const QList<int> after = savedAsDraft(form);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(after.size(), 1);
        QVERIFY(Manager::instance()->attachmentsList(after.first()).isEmpty());
        QCOMPARE(Manager::instance()->addressesList(after.first()).size(), 1);
    }

    // A forwarded attachment named with a control of direction left open shows its real
    // extension in the window's list; the draft keeps the name the message gave it.
    void forwardedNameReadsInOrder_data() { addDirectionControlRows(); }
    void forwardedNameReadsInOrder()
    {
        QFETCH(QChar, control);
        const QString name = QStringLiteral("Invoice%1fdp.exe").arg(control);
        const int source = ComposeFixture::add(m_fixture.message(QStringLiteral("files")));
        QVERIFY(ComposeFixture::addAttachment(source, ComposeFixture::storeFile("x"), name, Attachment::Regular));
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(source, SendMailForm::Forward);
        const QString shown = attachments(form)->item(0)->text();
        QVERIFY2(readsInOrder(shown) && shown.endsWith(QLatin1String("fdp.exe")), qPrintable(shown));
        const QList<int> after = savedAsDraft(form);
        QCOMPARE(after.size(), 1);
        const QList<Attachment> files = Manager::instance()->attachmentsList(after.first(), Attachment::Regular);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name(), name);
        form->close();
    }

    void quoteHoldsTheWholeMessage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("html");
        QTest::newRow("reply, stray end tags") << int(SendMailForm::Reply) << PageWords::strayEndTagsMessage();
        QTest::newRow("forward, stray end tags") << int(SendMailForm::Forward) << PageWords::strayEndTagsMessage();
        QTest::newRow("reply, well formed") << int(SendMailForm::Reply) << PageWords::wellFormedMessage();
        QTest::newRow("forward, well formed") << int(SendMailForm::Forward) << PageWords::wellFormedMessage();
    }

    // Every word of the quoted message lies inside the quote of the editor's page, whatever end
    // tags it holds: nothing of it reads as the user's own words.
    void quoteHoldsTheWholeMessage()
    {
        QFETCH(int, type);
        QFETCH(QString, html);
        Email source = m_fixture.message(QStringLiteral("Offer"));
        source.setEmailHtml(html);
        QWidget owner;
        SendMailForm* form = answering(&owner, source, SendMailForm::MessageType(type));
        QVERIFY(form);
        QWebFrame* page = form->findChild<WysiwygEditor*>()->webView()->page()->mainFrame();
        const QString quote = QStringLiteral("body > blockquote");
        const QStringList message = PageWords::words(HtmlText::plainText(html));
        QCOMPARE(message.size(), 22);
        QCOMPARE(PageWords::outside(page, quote), QStringList());
        const QStringList quoted = PageWords::inside(page, quote);
        QCOMPARE(quoted.mid(quoted.size() - message.size()), message);
        form->close();
    }

    // A plain-text message's lines stay lines in the quote, whatever separates them.
    void quotedPlainTextLines_data() { PageWords::addLineSeparatorRows(); }
    void quotedPlainTextLines()
    {
        QFETCH(QString, separator);
        const QStringList lines { QStringLiteral("Line one"), QStringLiteral("Line two"), QStringLiteral("Line three") };
        Email source = m_fixture.message(QStringLiteral("Plain"));
        source.setEmailText(lines.join(separator));
        QWidget owner;
        SendMailForm* form = answering(&owner, source, SendMailForm::Reply);
        QVERIFY(form);
        form->resize(800, 600);
        form->show();
        QWebFrame* page = form->findChild<WysiwygEditor*>()->webView()->page()->mainFrame();
        QTRY_VERIFY(page->toPlainText().contains(QLatin1String("Line three")));
        QVERIFY2(PageWords::onLinesOfTheirOwn(page, lines), qPrintable(page->toHtml()));
        form->close();
    }

    // A quoted message's style stays in the quote's box, in the reply the user writes, in the
    // letter stored and sent, opened by a recipient's client that honours style sheets, and in the
    // stored draft opened again: it draws nothing outside the box, and the user's own line and
    // the quote's header are drawn with nothing over them.
    void quotedStyleStaysInTheQuote_data() { PageBox::addMessageRows(); }
    void quotedStyleStaysInTheQuote()
    {
        QFETCH(QString, html);
        Email source = m_fixture.message(QStringLiteral("Offer"));
        source.setEmailHtml(html);
        QWidget owner;
        SendMailForm* form = answering(&owner, source, SendMailForm::Reply);
        QVERIFY(form);
        form->resize(900, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QWebView* view = form->findChild<WysiwygEditor*>()->webView();
        const QString own = QStringLiteral("I decline the offer.");
        // The caret starts above the quote; the user clicks there and writes.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(30, 12));
        QTest::keyClicks(view, own);
        QToolButton* save = form->findChild<QToolButton*>(QStringLiteral("saveToDraftButton"));
        QVERIFY(save->isEnabled());
        const QList<int> stored = savedAsDraft(form, save);
        QCOMPARE(stored.size(), 1);
        // No caret in the pictures.
        form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->setFocus();

        QWebPage recipient;
        recipient.setViewportSize(view->page()->viewportSize());
        QSignalSpy loaded(&recipient, &QWebPage::loadFinished);
        recipient.mainFrame()->setHtml(Manager::instance()->email(stored.first()).emailHtml());
        QTRY_VERIFY(!loaded.isEmpty());
        auto* reopened = new SendMailForm(&owner);
        reopened->setMessage(stored.first());
        reopened->resize(form->size());
        reopened->show();
        QVERIFY(QTest::qWaitForWindowExposed(reopened));
        reopened->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->setFocus();
        // Opened again, the draft is sanitised whole: the quote's box is named as a message's ids are.
        const QList<QPair<QWebFrame*, QString>> pages = { { view->page()->mainFrame(), QStringLiteral("#quoted-message") },
            { recipient.mainFrame(), QStringLiteral("#quoted-message") },
            { reopened->findChild<WysiwygEditor*>()->webView()->page()->mainFrame(),
                QStringLiteral("#msg-quoted-message") } };
        for (const auto& page : pages) {
            for (const QString& words : { own, QStringLiteral("From:"), QStringLiteral("sender@example.org"),
                     QStringLiteral("Subject:") }) {
                QCOMPARE(PageBox::notShown(page.first, words), QString());
            }
            QCOMPARE(PageBox::drawnOutside(page.first, page.second), QString());
        }
        form->setWindowModified(false);
        reopened->setWindowModified(false);
    }

    // A draft or Outbox message reopened puts its stored HTML into the editor sanitised, as a
    // received message's: it may come from an imported mailbox.
    void reopenedHtmlSanitised_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("draft") << int(Drafts);
        QTest::newRow("outbox") << int(Outbox);
    }

    void reopenedHtmlSanitised()
    {
        QFETCH(int, type);
        Email stored = m_fixture.message(QStringLiteral("stored"));
        stored.setType(EmailType(type));
        stored.setEmailHtml(QStringLiteral(
            "<p onclick=\"document.title='ran'\">kept words</p><script>document.title='ran'</script>"
            "<a href=\"javascript:alert(1)\">link</a><iframe src=\"http://127.0.0.1:9/\"></iframe>"
            "<style>@import url(/dev/zero); p { background: url(/etc/passwd) }</style>"
            "<img src=\"file:///etc/hostname\"><svg onload=\"alert(1)\"></svg>"
            "<div class=\"sig\" id=\"brevant-signature\">--<br>Me</div>"));
        const int id = ComposeFixture::add(stored);
        QVERIFY(id);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->setMessage(id);
        const QString html = form->findChild<WysiwygEditor*>()->toHtml();
        QVERIFY2(html.contains(QLatin1String("kept words")), qPrintable(html));
        // The editor still finds the message's own signature, to replace it.
        QVERIFY2(html.contains(QLatin1String("id=\"brevant-signature\"")), qPrintable(html));
        for (const char* gone : { "onclick", "<script", "javascript:", "<iframe", "@import", "url(/etc",
                 "file:", "<svg" }) {
            QVERIFY2(!html.contains(QLatin1String(gone)), gone);
        }
        QCOMPARE(form->findChild<WysiwygEditor*>()->webView()->title(), QString());
    }

    // A draft reopened is spell-checked as the window shows, before anything is typed, from its
    // first word, also when the focus is in another field; the focus stays where it is.
    void reopenedDraftIsSpellChecked_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("text"); // one word misspelled
        const QString later = QStringLiteral("hello world, the mail wrold is good");
        const QString first = QStringLiteral("wrold is good, hello world");
        QTest::newRow("focus where the window puts it") << QString() << later;
        QTest::newRow("focus in To") << "lineEditTo" << later;
        QTest::newRow("the first word, focus where the window puts it") << QString() << first;
    }

    void reopenedDraftIsSpellChecked()
    {
        QFETCH(QString, focus);
        QFETCH(QString, text);
        const QString dictionaries = m_dir.path() + QLatin1String("/dics");
        QVERIFY(TestDictionaries::writeAll(dictionaries));
        TestDictionaries::use(dictionaries, QStringLiteral("en_XX"));
        const int id = m_fixture.addHtml(Drafts, QStringLiteral("<p>%1</p>").arg(text));
        QVERIFY(id);
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        auto* editor = form->findChild<WysiwygEditor*>();
        QSignalSpy checked(editor, &WysiwygEditor::spellingRechecked);
        form->setMessage(id);
        if (!focus.isEmpty()) {
            form->findChild<QWidget*>(focus)->setFocus();
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QWidget* focused = form->focusWidget();
        QVERIFY(checked.wait(kTryWaitMs));
        QTRY_VERIFY(underlinePixels(editor->webView()) > 10);
        QCOMPARE(form->focusWidget(), focused);
        if (!focus.isEmpty()) {
            QCOMPARE(focused->objectName(), focus);
        }
        form->setWindowModified(false);
    }

    // An Outbox message open in two windows at once (edited in one, answered in the other) stays
    // locked, so the sender leaves it alone, until the last of them closes, in either order.
    void lockHeldUntilTheLastWindowCloses_data()
    {
        QTest::addColumn<bool>("answerClosesFirst");
        QTest::newRow("the answer closes first") << true;
        QTest::newRow("the edit closes first") << false;
    }
    void lockHeldUntilTheLastWindowCloses()
    {
        QFETCH(bool, answerClosesFirst);
        Email outbox = m_fixture.message(QStringLiteral("waiting"));
        outbox.setType(Outbox);
        const int id = ComposeFixture::add(outbox, { Address(0, QStringLiteral("amy@x.org"), QString(), Address::To) });
        QVERIFY(id);
        const auto senderMayTake = [id] {
            bool taken = false;
            return Manager::instance()->takeEmailLock(id, &taken) && taken && Manager::instance()->releaseEmailLock(id);
        };
        QWidget owner;
        auto* answer = new SendMailForm(&owner);
        answer->setMessage(id, SendMailForm::Reply);
        auto* edit = new SendMailForm(&owner);
        edit->setMessage(id);
        // Both windows share the lock: the edit may be stored as well, once the store writer answered.
        QTRY_VERIFY_WITH_TIMEOUT(edit->findChild<QToolButton*>(QStringLiteral("sendButton"))->isEnabled(), kTryWaitMs);
        QVERIFY(!senderMayTake());
        (answerClosesFirst ? answer : edit)->close();
        QVERIFY(Manager::instance()->email(id).isLocked());
        QVERIFY(!senderMayTake());
        (answerClosesFirst ? edit : answer)->close();
        QTRY_VERIFY_WITH_TIMEOUT(!Manager::instance()->email(id).isLocked(), kTryWaitMs);
        QVERIFY(senderMayTake());
    }

    // A new draft with a file and an inserted image, reopened, kept locked while open, saved
    // again into the same row without new copies of the file.
    void draftRoundTrip()
    {
        const QString picture = m_dir.filePath(QStringLiteral("pic.png"));
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pngBytes(Qt::red)) > 0);
        file.close();
        QWidget owner;
        auto* form = new SendMailForm(&owner);
        form->fillProfiles(m_fixture.profileId());
        form->findChild<QLineEdit*>(QStringLiteral("lineEditTo"))->setText(QStringLiteral("Ann <ann@x.org>"));
        form->findChild<QLineEdit*>(QStringLiteral("lineEditSubject"))->setText(QStringLiteral("Draft"));
        form->findChild<WysiwygEditor*>()->setHtml(
            QStringLiteral("<p>words</p><img src=\"%1\">").arg(QUrl::fromLocalFile(picture).toString()), QUrl());
        form->addAttachmentToTree(QStringLiteral("pic.png"), picture, false, 0);
        const QList<int> ids = savedAsDraft(form);
        QCOMPARE(ids.size(), 1);
        const int id = ids.first();
        const Email draft = Manager::instance()->email(id);
        QCOMPARE(draft.subject(), QStringLiteral("Draft"));
        const QList<Attachment> images = Manager::instance()->attachmentsList(id, Attachment::Inline);
        QCOMPARE(images.size(), 1);
        QVERIFY(draft.emailHtml().contains(QStringLiteral("src=\"%1\"").arg(images.first().relativeFilePath())));
        const QList<Attachment> files = Manager::instance()->attachmentsList(id, Attachment::Regular);
        QCOMPARE(files.size(), 1);

        auto* reopened = new SendMailForm(&owner);
        reopened->setMessage(id);
        QCOMPARE(reopened->getEmailId(), id);
        // As typed, the display name too: saved again, the letter keeps it.
        QCOMPARE(line(reopened, "lineEditTo"), QStringLiteral("Ann <ann@x.org>"));
        QCOMPARE(attachments(reopened)->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(Manager::instance()->email(id).isLocked(), kTryWaitMs);
        QVERIFY(reopened->findChild<WysiwygEditor*>()->toHtml().contains(images.first().relativeFilePath()));
        QSignalSpy saved(reopened, &SendMailForm::draftSaved);
        // Saved in place: no further draft.
        QVERIFY(savedAsDraft(reopened).isEmpty());
        QCOMPARE(saved.count(), 1);
        const QList<Attachment> filesAfter = Manager::instance()->attachmentsList(id, Attachment::Regular);
        QCOMPARE(filesAfter.size(), 1);
        QCOMPARE(filesAfter.first().id(), files.first().id());
        QCOMPARE(Manager::instance()->attachmentsList(id, Attachment::Inline).size(), 1);
        QCOMPARE(Manager::instance()->addressesList(id).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Manager::instance()->email(id).isLocked(), kTryWaitMs);
    }
};

QTEST_MAIN(TestSendMailFormSetup)
#include "tst_sendmailform_setup.moc"
