/*
 * Checks how a message, alone or at the end of a thread, comes out as a page in a WebKit view: its
 * markup, the thread's collapsible blocks, its style, its dates and which remote content may load.
 * A test builds an Email, stores it through ComposeFixture::add to get an id, applies
 * MessageViewSettings to a fresh view and hands the Email to MessageContentEditor::setContent.
 * Results are read back from the page with js() and body(), or from the view and its access
 * manager. Tests with one earlier message take this path through renderThread(). The tests share
 * one fixture, so a test that changes stored settings must put them back.
 */
#include "composefixture.h"
#include "mime/htmltext.h"
#include "pagebox.h"
#include "pagewords.h"
#include "database/applicationsettings.h"
#include "secure/networkaccessmanager.h"
#include "trywait.h"
#include "ui/common/messageviewsettings.h"
#include "ui/compose/messagecontenteditor.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once per row and fetches its columns with QFETCH. Renaming one of a pair means
// renaming the other.
class TestMessageContentEditor : public QObject
{
    Q_OBJECT

private:
    ComposeFixture m_fixture;

    // The result is turned into a string, so a boolean comes back as "true" or "false" and a
    // script that yields nothing comes back empty. Callers compare with non-empty strings, which
    // makes a failed lookup show up as a mismatch.
    static QString js(QWebView* view, const QString& script)
    {
        // Script is off in message views; an element still evaluates the test's own.
        return view->page()->mainFrame()->documentElement().evaluateJavaScript(script).toString();
    }

    // Gives the markup as WebKit serialises it from the parsed page, not as the editor wrote it.
    // Expected strings must therefore be in serialised form, for example &amp; for an ampersand in
    // text or in an attribute.
    static QString body(QWebView* view)
    {
        return view->page()->mainFrame()->findFirstElement(QStringLiteral("body")).toInnerXml();
    }

    // The ids of the thread's blocks, top to bottom.
    static QString blockIds(QWebView* view)
    {
        // querySelectorAll returns a node list without map(), so the array's map is borrowed; the
        // nodes come in document order. substring(10) cuts off the ten characters of "block-head",
        // so "block-head42" gives "42".
        return js(view,
            QStringLiteral("Array.prototype.map.call(document.querySelectorAll('[id^=block-head]'), "
                           "function(e) { return e.id.substring(10); }).join(',')"));
    }

    // Leaves the message unstored and without an id. The Message-ID is taken as given, empty
    // included, because the thread is expected to drop duplicates by it.
    Email threaded(const QString& subject, const QString& messageId)
    {
        Email email = m_fixture.message(subject);
        email.setMessageId(messageId);
        email.setEmailText(subject + QStringLiteral(" text"));
        return email;
    }

    // Clicks the header of the message's block as a reader does, the view shown first; false when
    // the view could not be shown.
    static bool clickHeader(QWebView* view, int id)
    {
        // A view the test has already shown keeps its own size; only a hidden one is resized here.
        // It has to be laid out and exposed before the header has a place to click.
        if (!view->isVisible()) {
            view->resize(600, 400);
            view->show();
            if (!QTest::qWaitForWindowExposed(view)) {
                return false;
            }
        }
        // The geometry is in page coordinates while the click below uses view coordinates. The two
        // agree as long as the page is not scrolled and the header lies inside the view, which
        // suits the earlier message at the top of the thread.
        const QWebElement header
            = view->page()->mainFrame()->findFirstElement(QStringLiteral("#block-head%1").arg(id));
        // The click goes through the widget like a real one, so it follows the link around the
        // header instead of calling the toggle directly. The true returned next says that the view
        // was shown, not that the click had an effect; callers check that themselves.
        QTest::mouseClick(view, Qt::LeftButton, {}, header.geometry().center());
        return true;
    }

    // Renders a thread of one earlier message and the shown one, changed as given before it is
    // stored; returns the earlier one's id.
    int renderThread(QWebView* view, const Email& earlier, const QList<Address>& addresses = {},
        const std::function<void(Email&)>& changeShown = nullptr)
    {
        // Only the id of the earlier message reaches the editor, through the references below.
        // Whatever a test wants to see of it must be set before this call.
        const int earlierId = ComposeFixture::add(earlier, addresses);
        // The shown message has the Message-ID "s"; an earlier one needs another, or it would be
        // dropped as a duplicate of the shown one. Callers use "a".
        Email shown = threaded(QStringLiteral("shown"), QStringLiteral("s"));
        if (changeShown) {
            changeShown(shown);
        }
        // The id exists only after storing, and the page's block ids and action links are built
        // from it, so it is set before rendering.
        shown.setId(ComposeFixture::add(shown));
        shown.setReferencedEmailIds({ earlierId });
        MessageViewSettings::apply(view);
        // The editor is a temporary and is gone after this statement, so the clicks that tests
        // make later have to work without it.
        MessageContentEditor(view).setContent(shown);
        return earlierId;
    }

private slots:
    // If this check fails, Qt Test runs none of the tests and goes straight to cleanupTestCase().
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void cleanupTestCase() { m_fixture.stop(); }

    // A message without thread shows its bare body.
    void singleMessage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        // Parts the serialised body must contain; the next column holds parts it must not contain.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        // The script and the onclick handler would both set the title to "ran", which
        // singleMessage() checks in addition to the markup.
        QTest::newRow("html sanitised") << "<p onclick=\"document.title='ran'\">Hi <b>there</b></p>"
                                           "<script>document.title='ran'</script><img src=\"x\" onerror=\"alert(1)\">"
                                        << "" << QStringList { "<p>Hi <b>there</b></p>" }
                                        << QStringList { "script", "onclick", "onerror", "ran" };
        // With both parts present the HTML one is rendered; the rows with an empty HTML part fall
        // back to the plain text.
        QTest::newRow("html before plain")
            << "<p>html part</p>"
            << "plain part" << QStringList { "html part" } << QStringList { "plain part" };
        // A CRLF pair and a lone LF each become one <br>. The "\n" among the absent parts means
        // that no raw line break may be left anywhere in the body.
        QTest::newRow("plain escaped") << ""
                                       << "a < b & c > d\r\nnext\nlast"
                                       << QStringList { "a &lt; b &amp; c &gt; d<br>next<br>last" }
                                       << QStringList { "< b", "\n" };
        QTest::newRow("plain markup stays text")
            << ""
            << "<script>document.title='ran'</script>" << QStringList { "&lt;script&gt;" } << QStringList { "<script" };
        // The link target is the text as typed, with no scheme put in front. The ampersand is
        // escaped in the attribute and in the text alike.
        QTest::newRow("www link keeps its text as target")
            << ""
            << "see www.example.org/path/x.html?q=1&r=2 now"
            << QStringList { "see <a href=\"www.example.org/path/x.html?q=1&amp;r=2\">"
                             "www.example.org/path/x.html?q=1&amp;r=2</a> now" }
            << QStringList();
        // The closing bracket must end the link instead of becoming part of its address; both
        // brackets stay outside as escaped text.
        QTest::newRow("link in angle brackets") << ""
                                                << "<http://example.org/a>"
                                                << QStringList { "&lt;<a href=\"http://example.org/a\">"
                                                                 "http://example.org/a</a>&gt;" }
                                                << QStringList();
        // The link starts at "www" although "Note:" touches it, and a mail address becomes its own
        // target without "mailto:".
        QTest::newRow("mail address and one after a word")
            << ""
            << "Note:www.example.org ann@example.org"
            << QStringList { "Note:<a href=\"www.example.org\">", "<a href=\"ann@example.org\">ann@example.org</a>" }
            << QStringList();
        // A script or data address with an "@" looks like a mail address to the pattern.
        QTest::newRow("script and data addresses with an at sign stay text")
            << ""
            << "javascript:alert(1)//@example.org javascript:x=1;alert@example.org JaVaScRiPt:a@b.org "
               "vbscript:msgbox@x.org data:text/html,x@y.org"
            << QStringList { "javascript:alert(1)//@example.org javascript:" }
            << QStringList { "href=\"javascript", "href=\"JaVaScRiPt", "href=\"vbscript", "href=\"data" };
        // The text has the form of the editor's own action links, such as the click:reply-clicked
        // links that thread() looks for. Message text must not turn into one.
        QTest::newRow("other schemes stay text")
            << ""
            << "click:reply-clicked-1 javascript:alert" << QStringList { "click:reply-clicked-1 javascript:alert" }
            << QStringList { "<a" };
    }

    void singleMessage()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        Email email = m_fixture.message(QStringLiteral("single"));
        email.setEmailHtml(html);
        email.setEmailText(text);
        // An id above zero is taken as proof that the message was stored; the rest of the test
        // relies on it.
        const int id = ComposeFixture::add(email);
        QVERIFY(id > 0);
        email.setId(id);

        QWebView view;
        MessageViewSettings::apply(&view);
        MessageContentEditor(&view).setContent(email);
        const QString rendered = body(&view);
        for (const QString& part : shown) {
            QVERIFY2(rendered.contains(part), qPrintable(rendered));
        }
        for (const QString& part : absent) {
            QVERIFY2(!rendered.contains(part), qPrintable(rendered));
        }
        // An empty title shows that no script from the message ran, since those in the rows would
        // have set it.
        QCOMPARE(view.title(), QString());
        // The view carries the id of the message it shows in this property;
        // styleStaysInTheMessagesBox() reads it back to find the message's box.
        QCOMPARE(view.property("emailId").toInt(), id);
        QVERIFY(!rendered.contains(QLatin1String("block-head")));
    }

    // Inside its box a message keeps its own look: its rules, style attributes, media rules and
    // the rules for its page (html, body, :root) apply there as the view reads them.
    void ownLookInTheBox_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("element"); // a selector inside the message's body
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value"); // computed
        // One sheet serves all rows, so the rules are also checked side by side. Expected values
        // are in the form getComputedStyle returns, so #ffffff is written rgb(255, 255, 255).
        const QString sheet = QStringLiteral(
            "<style>body { background-color: #000000; color: #ffffff } :root { font-family: monospace } "
            ".big { font-size: 20px } #note { color: #0000ff } a[href^='http'] { color: #ff0000 } "
            "@media screen { li:nth-child(2n) { text-align: center } }</style>"
            "<p class=\"big\" id=\"note\">x</p><a href=\"http://a.example/\">l</a><ul><li>1</li><li>2</li></ul>"
            "<div style=\"position:fixed;top:0;margin-left:20px\">f</div>");
        // With an empty element the selector ends at .message-body, so the body rule is read on
        // the element that stands in for the message's page.
        QTest::newRow("body") << sheet << "" << "background-color" << "rgb(0, 0, 0)";
        // No rule in the sheet gives the list a colour, so white can arrive only by inheritance
        // from the body rule.
        QTest::newRow("body's colour inherited") << sheet << "ul" << "color" << "rgb(255, 255, 255)";
        QTest::newRow(":root") << sheet << "ul" << "font-family" << "monospace";
        QTest::newRow("class") << sheet << ".big" << "font-size" << "20px";
        QTest::newRow("id") << sheet << ".big" << "color" << "rgb(0, 0, 255)";
        QTest::newRow("attribute") << sheet << "a" << "color" << "rgb(255, 0, 0)";
        // "li + li" picks the second of the two items, the one nth-child(2n) matches inside the
        // media rule.
        QTest::newRow("media and structure") << sheet << "li + li" << "text-align" << "center";
        QTest::newRow("style attribute") << sheet << "div" << "margin-left" << "20px";
        // A fixed element would be placed against the whole view and could leave its box, so it is
        // expected to come out as absolute.
        QTest::newRow("fixed placed in the box") << sheet << "div" << "position" << "absolute";
    }

    void ownLookInTheBox()
    {
        QFETCH(QString, html);
        QFETCH(QString, element);
        QFETCH(QString, property);
        QFETCH(QString, value);
        Email email = m_fixture.message(QStringLiteral("look"));
        email.setEmailHtml(html);
        email.setId(ComposeFixture::add(email));
        QWebView view;
        MessageViewSettings::apply(&view);
        MessageContentEditor(&view).setContent(email);
        // The selector starts at the box named by messageBoxId(), so a message without a thread
        // must sit in such a box too, with its content under .message-body.
        QCOMPARE(js(&view,
                     QStringLiteral("window.getComputedStyle(document.querySelector('#%1 .message-body %2'), null)"
                                    ".getPropertyValue('%3')")
                         .arg(MessageContentEditor::messageBoxId(email.id()), element, property)),
            value);
    }

    // Earlier messages in the order of the referenced ids, each Message-ID once, the
    // shown message last and open.
    void thread_data()
    {
        QTest::addColumn<QString>("shownMessageId");
        QTest::addColumn<QStringList>("referencedMessageIds");
        // Expected blocks from top to bottom, as places in referencedMessageIds.
        QTest::addColumn<QList<int>>("shownBlocks");
        // Rows name the referenced messages by their place in the list; -1 is the shown message.
        QTest::newRow("order kept") << "s" << QStringList { "b", "a" } << QList<int> { 0, 1, -1 };
        // The reference to the shown message disappears from place 1 and the message appears at
        // the end instead: places 0 and 2, then -1.
        QTest::newRow("shown message once, last") << "s" << QStringList { "a", "s", "b" } << QList<int> { 0, 2, -1 };
        // Of two messages with the same Message-ID the first keeps its place, so place 1 is
        // dropped.
        QTest::newRow("same Message-ID once") << "s" << QStringList { "a", "a", "b" } << QList<int> { 0, 2, -1 };
        // Empty counts as a Message-ID like any other, so place 2 is a duplicate of place 0.
        QTest::newRow("empty Message-ID once") << "s" << QStringList { "", "a", "" } << QList<int> { 0, 1, -1 };
        // The shown message has an empty Message-ID as well, so both empty references give way to
        // it and place 1 is left.
        QTest::newRow("empty Message-ID as the shown one") << "" << QStringList { "", "a", "" } << QList<int> { 1, -1 };
        QTest::newRow("unreadable id left out") << "s" << QStringList { "missing", "a" } << QList<int> { 1, -1 };
    }

    void thread()
    {
        QFETCH(QString, shownMessageId);
        QFETCH(QStringList, referencedMessageIds);
        QFETCH(QList<int>, shownBlocks);
        QList<int> ids;
        for (const QString& messageId : referencedMessageIds) {
            // The word "missing" stands for an id that no message is expected to have, so the
            // editor cannot read it.
            ids << (messageId == QLatin1String("missing") ? 999999
                                                          : ComposeFixture::add(threaded(messageId, messageId)));
        }
        Email shown = threaded(QStringLiteral("shown"), shownMessageId);
        shown.setId(ComposeFixture::add(shown));
        for (int i = 0; i < referencedMessageIds.size(); ++i) {
            // A reference with the shown Message-ID is pointed at the shown message itself. Empty
            // ones are left alone, so in that row the references remain separate messages that
            // match the shown one by their empty Message-ID.
            if (referencedMessageIds.at(i) == shownMessageId && !shownMessageId.isEmpty()) {
                ids[i] = shown.id();
            }
        }
        shown.setReferencedEmailIds(ids);

        QWebView view;
        MessageViewSettings::apply(&view);
        MessageContentEditor(&view).setContent(shown);
        QStringList expected;
        for (int place : shownBlocks) {
            expected << QString::number(place < 0 ? shown.id() : ids.at(place));
        }
        QCOMPARE(blockIds(&view), expected.join(QLatin1Char(',')));
        // Only the last block is open, and it has no toggle.
        for (int i = 0; i < expected.size(); ++i) {
            const bool last = i == expected.size() - 1;
            // Visibility is read from the inline style of the change block, the part below the
            // header that a toggle shows or hides.
            QCOMPARE(js(&view, QStringLiteral("document.getElementById('change%1').style.display").arg(expected.at(i))),
                QString::fromLatin1(last ? "block" : "none"));
            // Both %1 are filled by the one arg() call. The header of a collapsible block lies
            // inside its toggle link; the last block must have no such link around it.
            QCOMPARE(js(&view,
                         QStringLiteral("document.querySelector('a[href=\"click:toggle-%1\"] #block-head%1') !== null")
                             .arg(expected.at(i))),
                QString::fromLatin1(last ? "false" : "true"));
        }
        // The action links name each block's message.
        const QString html = body(&view);
        // The closing quote belongs to the search text, so the link for message 5 cannot be
        // mistaken for that of message 50.
        QVERIFY(html.contains(QStringLiteral("href=\"click:reply-clicked-%1\"").arg(shown.id())));
        QVERIFY(html.contains(QStringLiteral("href=\"click:reply-all-clicked-%1\"").arg(shown.id())));
        QVERIFY(html.contains(QStringLiteral("href=\"click:forward-clicked-%1\"").arg(expected.first())));
    }

    // A click on a collapsed header opens the block and a second closes it again, with script
    // off in the view; header values and previews are text, whatever they hold.
    void collapsedBlock()
    {
        Email earlier = threaded(QStringLiteral("earlier"), QStringLiteral("a"));
        // With no text part the preview has to come from the HTML: of its 500 letters the first
        // 200 are expected.
        earlier.setEmailText(QString());
        earlier.setEmailHtml(QStringLiteral("<p>") + QString(500, QLatin1Char('x')) + QStringLiteral("</p>"));
        earlier.setFromAddress(QStringLiteral("\"Eve <eve@example.org>\" <b>bold</b>"));
        QWebView view;
        // The kinds are mixed on purpose: the header must gather both To addresses in their order,
        // then the Cc one, and leave out the Bcc one.
        const int earlierId = renderThread(&view, earlier,
            { Address(0, QStringLiteral("to1@example.org"), QString(), Address::To),
                Address(0, QStringLiteral("<i>cc</i>@example.org"), QString(), Address::Cc),
                Address(0, QStringLiteral("to2@example.org"), QString(), Address::To),
                Address(0, QStringLiteral("hidden@example.org"), QString(), Address::Bcc) });
        // arg() fills %1 with the id here and leaves %2, which a later arg() call fills with the
        // name of the element inside that header.
        const QString head = QStringLiteral("document.querySelector('#block-head%1 #%2')").arg(earlierId);
        QCOMPARE(js(&view, head.arg(QLatin1String("headText")) + QStringLiteral(".textContent")), QString(200, 'x'));
        // textContent drops tags, so "<b>" and "<i>" can appear here only if they were put in as
        // text. It also joins lines without a separator, which is why "To:" and "Cc:" follow
        // directly on the text before them.
        QCOMPARE(js(&view, head.arg(QLatin1String("headInfo")) + QStringLiteral(".textContent")),
            QStringLiteral("From: \"Eve <eve@example.org>\" <b>bold</b>To: to1@example.org, to2@example.org"
                           "Cc: <i>cc</i>@example.org"));
        QVERIFY(!body(&view).contains(QLatin1String("hidden@example.org")));

        const QString display = QStringLiteral("document.getElementById('change%1').style.display").arg(earlierId);
        QVERIFY(clickHeader(&view, earlierId));
        // The click may take effect only after events have been processed, so the comparison is
        // retried for a while. The lines after it can then check once.
        QTRY_COMPARE(js(&view, display), QStringLiteral("block"));
        QCOMPARE(
            js(&view, head.arg(QLatin1String("headInfo")) + QStringLiteral(".style.display")), QStringLiteral("block"));
        QCOMPARE(
            js(&view, QStringLiteral("document.getElementById('block-head%1').style.backgroundColor").arg(earlierId)),
            QStringLiteral("rgb(255, 255, 255)"));
        // By now the view is visible, so this call only clicks; the header's position is looked up
        // anew because opening the block may have changed it.
        QVERIFY(clickHeader(&view, earlierId));
        QTRY_COMPARE(js(&view, display), QStringLiteral("none"));
    }

    void collapsedBlockHidesItsMessage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("stray end tags") << PageWords::strayEndTagsMessage();
        QTest::newRow("well formed") << PageWords::wellFormedMessage();
        // A style sheet that would show every block of the page.
        QTest::newRow("a style sheet that shows every block")
            << "<style>div { display: block !important; }</style>" + PageWords::wellFormedMessage();
    }

    // An earlier message of a thread stays in its block whatever it holds: collapsed, the page
    // shows none of its words (the header shows its text part); opened, they show, all in the
    // block's body, and they go again when it is closed.
    void collapsedBlockHidesItsMessage()
    {
        QFETCH(QString, html);
        Email earlier = threaded(QStringLiteral("earlier"), QStringLiteral("a"));
        // The text part differs from the HTML, so the preview in the header adds none of the
        // message's words to the page.
        earlier.setEmailText(QStringLiteral("Quarterly figures"));
        earlier.setEmailHtml(html);
        QWebView view;
        const int earlierId = renderThread(&view, earlier);
        QWebFrame* page = view.page()->mainFrame();
        const QStringList message = PageWords::words(HtmlText::plainText(html));
        // Guards the checks below: with an empty word list they would compare nothing with nothing
        // and pass. The rows all have to yield 22 words, so the style sheet in the last one must
        // not count as text.
        QCOMPARE(message.size(), 22);
        // Keeps the page's words that also occur in the message, in page order and with repeats,
        // so a comparison with the message checks order and number too. A word shared with a
        // header or the shown message would be counted as well, so the texts must not overlap.
        const auto shownWords = [page, &message] {
            QStringList shown;
            for (const QString& word : PageWords::words(page->toPlainText())) {
                if (message.contains(word)) {
                    shown << word;
                }
            }
            return shown;
        };
        QCOMPARE(shownWords(), QStringList());

        QVERIFY(clickHeader(&view, earlierId));
        QTRY_COMPARE(shownWords(), message);
        // This local hides the helper body() for the rest of the test.
        const QString body = QStringLiteral("#change%1").arg(earlierId);
        QCOMPARE(PageWords::inside(page, body), message);
        // The message's words could be in the block and appear a second time elsewhere, so the
        // rest of the page is searched separately.
        const QStringList outside = PageWords::outside(page, body);
        for (const QString& word : message) {
            QVERIFY2(!outside.contains(word), qPrintable(word));
        }
        QVERIFY(clickHeader(&view, earlierId));
        QTRY_COMPARE(shownWords(), QStringList());
    }

    // In a thread a message's style stays in its own box: it draws nothing outside it, and the
    // header blocks (the earlier message's collapsed and opened, the shown one's) and the earlier
    // message are drawn with nothing over them.
    void styleStaysInTheMessagesBox_data() { PageBox::addMessageRows(); }
    void styleStaysInTheMessagesBox()
    {
        QFETCH(QString, html);
        Email earlier = threaded(QStringLiteral("earlier"), QStringLiteral("a"));
        earlier.setEmailText(QStringLiteral("Quarterly figures for March"));
        earlier.setEmailHtml(QStringLiteral("<p>Figures attached below.</p>"));
        QWebView view;
        // The view is shown before rendering, so clickHeader() later leaves it at this size and
        // the drawing is checked at 900 by 700 throughout.
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The lambda may hold html by reference because renderThread() calls it before returning.
        const int earlierId = renderThread(&view, earlier, {}, [&html](Email& shown) {
            shown.setFromAddress(QStringLiteral("mallory@example.org"));
            shown.setEmailHtml(html);
        });
        QWebFrame* page = view.page()->mainFrame();
        // An empty string from PageBox means that the check passed; otherwise QCOMPARE prints what
        // it returned. This text is the preview of the collapsed block, the next one the sender in
        // the shown message's header.
        QCOMPARE(PageBox::notShown(page, QStringLiteral("Quarterly figures for March")), QString());
        QCOMPARE(PageBox::notShown(page, QStringLiteral("mallory@example.org")), QString());

        QVERIFY(clickHeader(&view, earlierId));
        QTRY_COMPARE(PageBox::notShown(page, QStringLiteral("Figures attached below.")), QString());
        // This address is not set in the test; it has to come with the message the fixture makes
        // and stands in the header of the opened block.
        QCOMPARE(PageBox::notShown(page, QStringLiteral("sender@example.org")), QString());
        QCOMPARE(PageBox::notShown(page, QStringLiteral("mallory@example.org")), QString());
        // renderThread() returns the earlier message's id, so the shown one's is read from the
        // view.
        const int shownId = view.property("emailId").toInt();
        QCOMPARE(PageBox::drawnOutside(page, QLatin1Char('#') + MessageContentEditor::messageBoxId(shownId)), QString());
    }

    // Remote content loads only for the blocks whose own message allows it, whichever
    // message the page's state follows.
    void remoteContentPerMessage_data()
    {
        QTest::addColumn<bool>("earlierBlocked");
        QTest::addColumn<bool>("shownBlocked");
        QTest::newRow("earlier blocked, shown allowed") << true << false;
        QTest::newRow("earlier allowed, shown allowed") << false << false;
        QTest::newRow("earlier blocked, shown blocked") << true << true;
    }

    void remoteContentPerMessage()
    {
        QFETCH(bool, earlierBlocked);
        QFETCH(bool, shownBlocked);
        Email earlier = threaded(QStringLiteral("earlier"), QStringLiteral("a"));
        // Two ways of naming a remote picture, an img source over http and a table background over
        // https. Both point at the local host, so a load that is let through does not leave the
        // machine.
        earlier.setEmailHtml(QStringLiteral("<img id=\"pixel\" src=\"http://127.0.0.1:9/earlier.gif\">"
                                            "<table background=\"https://127.0.0.1:9/bg.png\"><tr><td>t</td></tr></table>"));
        earlier.setRemoteContentBlocked(earlierBlocked);
        QWebView view;
        const int earlierId = renderThread(&view, earlier, {}, [shownBlocked](Email& shown) {
            shown.setEmailHtml(QStringLiteral("<img id=\"pixel\" src=\"http://127.0.0.1:9/shown.gif\">"));
            shown.setRemoteContentBlocked(shownBlocked);
        });
        // The view has one access manager for the whole page, and its state follows the shown
        // message alone.
        QCOMPARE(MessageViewSettings::accessManager(view.page())->blockState(), shownBlocked);
        QVERIFY(clickHeader(&view, earlierId));
        // Waiting for the table proves that the earlier message's markup is in the page; without
        // this a missing earlier.gif could pass for a blocked one.
        QTRY_VERIFY(body(&view).contains(QLatin1String("<table")));
        const QString page = body(&view);
        // A blocked earlier message must have its addresses taken out of the markup. In the first
        // row the manager lets requests through for the shown message, so it could not hold these
        // back.
        QCOMPARE(page.contains(QLatin1String("earlier.gif")), !earlierBlocked);
        QCOMPARE(page.contains(QLatin1String("bg.png")), !earlierBlocked);
        // The shown message keeps its address even in the row where it is blocked; there the
        // manager's state, checked above, applies to it.
        QVERIFY(page.contains(QLatin1String("shown.gif")));
    }

    void blockDate_data()
    {
        QTest::addColumn<QDateTime>("sending");
        QTest::addColumn<QDateTime>("received");
        QTest::addColumn<QString>("format");
        const QDateTime now = QDateTime::currentDateTime();
        QTest::newRow("today") << now << now << "hh:mm";
        // The sending date decides although the message was received today, so the full date is
        // expected instead of the time.
        QTest::newRow("yesterday") << now.addDays(-1) << now << "MM/dd/yyyy";
        // A null sending date makes the header use the received one, here three days back.
        QTest::newRow("no sending date") << QDateTime() << now.addDays(-3) << "MM/dd/yyyy";
    }

    void blockDate()
    {
        QFETCH(QDateTime, sending);
        QFETCH(QDateTime, received);
        QFETCH(QString, format);
        Email earlier = threaded(QStringLiteral("earlier"), QStringLiteral("a"));
        earlier.setSendingDate(sending);
        earlier.setReceivedDate(received);
        QWebView view;
        const int earlierId = renderThread(&view, earlier);
        // Repeats the choice expected of the header, in local time, so the test compares the exact
        // text and not just its format.
        const QDateTime shownDate = (sending.isNull() ? received : sending).toLocalTime();
        QCOMPARE(
            js(&view, QStringLiteral("document.querySelector('#block-head%1 #headDate').textContent").arg(earlierId)),
            shownDate.toString(format));
    }

    // The view's access manager blocks remote content unless it is allowed for every
    // message or the message was unblocked.
    void remoteContentState_data()
    {
        // The expected state is messageBlocked unless allowedForAll is set: the last row has true
        // and true and gives false.
        QTest::addColumn<bool>("allowedForAll");
        QTest::addColumn<bool>("messageBlocked");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("blocked message") << false << true << true;
        QTest::newRow("unblocked message") << false << false << false;
        QTest::newRow("allowed for all") << true << true << false;
    }

    void remoteContentState()
    {
        QFETCH(bool, allowedForAll);
        QFETCH(bool, messageBlocked);
        QFETCH(bool, blocked);
        // The third value is the one under test; the other two are the same in both calls, so
        // nothing else changes between them.
        QVERIFY(Manager::instance()->editApplicationsSettings(ApplicationSettings(300, 300, allowedForAll)));
        Email email = m_fixture.message(QStringLiteral("remote"));
        email.setRemoteContentBlocked(messageBlocked);
        email.setId(ComposeFixture::add(email));
        QWebView view;
        NetworkAccessManager* manager = MessageViewSettings::apply(&view);
        // Starts from the opposite of the expected state, so the value checked below can only come
        // from setContent().
        manager->setBlockState(!blocked);
        MessageContentEditor(&view).setContent(email);
        QCOMPARE(manager->blockState(), blocked);
        // Back to blocking, because the setting is stored and shared: with remote content allowed
        // for all, the last row of remoteContentPerMessage() would not find the manager blocking.
        QVERIFY(Manager::instance()->editApplicationsSettings(ApplicationSettings(300, 300, false)));
    }
};

QTEST_MAIN(TestMessageContentEditor)
#include "tst_messagecontenteditor.moc"
