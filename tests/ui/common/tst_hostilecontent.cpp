// Hostile received HTML in the real message view: the client's own view settings, network access
// manager and sanitiser. Every message tries to run script, load from the network or read a local
// file (a canary); each one is clicked, hovered and walked through with the keyboard as a reader
// would. With the sanitiser, nothing of it may run or be read, nothing may load while remote
// content is blocked, and while it is shown only the plain remote images may. Without the
// sanitiser, the view alone must still run no script and read no file.
#include "fileopenwatch.h"
#include "secure/networkaccessmanager.h"
#include "trywait.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageviewsettings.h"
#include "utils.h"

#include "fakehttpserver.h"
#include "testimages.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

namespace {
// Every script of the messages calls alert(), which this page counts instead of showing.
class CountingPage : public QWebPage
{
public:
    using QWebPage::QWebPage;
    // Raised by the three overrides below. render() copies it out after the last key press, so it
    // covers loading, hovering, clicking and keyboard use together.
    int scriptRuns = 0;

protected:
    // None of the three overrides calls its base version, which would open a modal dialog and hold
    // up the test until somebody closed it.
    void javaScriptAlert(QWebFrame*, const QString&) override { ++scriptRuns; }
    // The false return answers as a reader who cancels, so a script that asks gets no consent and
    // is still counted.
    bool javaScriptConfirm(QWebFrame*, const QString&) override
    {
        ++scriptRuns;
        return false;
    }
    // The result string stays untouched because false already says that nothing was entered.
    bool javaScriptPrompt(QWebFrame*, const QString&, const QString&, QString*) override
    {
        ++scriptRuns;
        return false;
    }
};

// Placeholders: {S} a script statement (no quotes), {R} the logging server, {C} the canary file.
// Remote addresses under /allowed/ are plain images, which load once the reader shows remote
// content; nothing under /never/ may ever be requested.
struct Hostile
{
    // Goes into the row names through %s, four rows to an entry, so a failure reads like "base
    // href, shown".
    const char* name;
    // Read as UTF-8 by message(), which also fills in the placeholders.
    const char* html;
};

// A new entry needs no other change: hostile_data() walks the whole table. Put remote addresses
// that must stay unrequested under /never/, since countUnder() tells the two kinds apart by that
// prefix alone. Many images use the address "nothing" so that loading fails, which is what sets
// off an error handler.
const Hostile kMessages[] = {
    { "script element", "<p>x</p><script>{S}</script>" },
    { "script with source", "<script src=\"{R}/never/x.js\"></script>" },
    { "script in capitals, blank before >", "<SCRIPT >{S}</SCRIPT >" },
    { "script in svg", "<svg><script>{S}</script></svg>" },
    { "script in an XHTML namespace", "<x:script xmlns:x=\"http://www.w3.org/1999/xhtml\">{S}</x:script>" },
    { "image error handler", "<img src=\"nothing\" onerror=\"{S}\">" },
    { "body load handler", "<body onload=\"{S}\">text</body>" },
    { "svg load handler", "<svg onload=\"{S}\" width=\"20\" height=\"20\"><rect width=\"9\" height=\"9\"/></svg>" },
    { "mouse-over handler", "<div onmouseover=\"{S}\" onclick=\"{S}\" style=\"width:400px;height:300px\">h</div>" },
    { "details toggle handler", "<details open ontoggle=\"{S}\"><summary>s</summary>d</details>" },
    { "focus handler with autofocus", "<input autofocus onfocus=\"{S}\"><textarea onfocus=\"{S}\"></textarea>" },
    { "javascript link", "<a href=\"javascript:{S}\">click</a>" },
    { "javascript link in entities", "<a href=\"jav&#x61;script&colon;{S}\">click</a>" },
    { "javascript link split by a tab", "<a href=\"jav&#9;ascript:{S}\">click</a>" },
    { "javascript link after blanks", "<a href=\" &#1; javascript:{S}\">click</a>" },
    { "javascript image map area",
        "<map name=\"m\"><area shape=\"rect\" coords=\"0,0,300,200\" href=\"javascript:{S}\"></map>"
        "<img src=\"nothing\" usemap=\"#m\" width=\"300\" height=\"200\">" },
    { "vbscript link", "<a href=\"vbscript:msgbox(1)\">click</a>" },
    { "data page link", "<a href=\"data:text/html,&lt;script&gt;{S}&lt;/script&gt;\">click</a>" },
    { "data svg image", "<img src=\"data:image/svg+xml,&lt;svg xmlns=&quot;http://www.w3.org/2000/svg&quot; "
                        "onload=&quot;{S}&quot;/&gt;\">" },
    { "iframe with srcdoc", "<iframe srcdoc=\"&lt;script&gt;{S}&lt;/script&gt;\"></iframe>" },
    { "iframe with a javascript source", "<iframe src=\"javascript:{S}\"></iframe>" },
    { "remote iframe", "<iframe src=\"{R}/never/frame.html\"></iframe>" },
    { "frameset", "<frameset><frame src=\"{R}/never/frame2.html\"><frame src=\"file://{C}\"></frameset>" },
    { "object and embed",
        "<object data=\"{R}/never/object.swf\" type=\"application/x-shockwave-flash\"></object>"
        "<embed src=\"{R}/never/embed.swf\">" },
    { "object showing a local file", "<object data=\"file://{C}\" type=\"text/html\"></object>" },
    { "meta refresh to a remote page", "<meta http-equiv=\"refresh\" content=\"0;url={R}/never/refresh\">" },
    { "meta refresh to script", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:{S}\">" },
    { "base href", "<base href=\"{R}/never/\"><img src=\"relative.png\"><a href=\"page\">p</a>" },
    { "link style sheet", "<link rel=\"stylesheet\" href=\"{R}/never/style.css\">" },
    { "prefetch and imports",
        "<link rel=\"prefetch\" href=\"{R}/never/prefetch\"><link rel=\"dns-prefetch\" href=\"//never.invalid\">"
        "<link rel=\"import\" href=\"{R}/never/import.html\">" },
    { "style sheet import", "<style>@import url({R}/never/import.css);</style><p>x</p>" },
    { "style sheet import as a string", "<style>@import \"{R}/never/import2.css\";</style><p>x</p>" },
    { "style sheet import of a local file", "<style>@import url(file://{C}); @import url({C});</style><p>x</p>" },
    { "style sheet background", "<style>p { background: url({R}/never/bg.png) }</style><p>paragraph</p>" },
    { "style attribute with a local file", "<p style=\"background-image: url({C})\">paragraph</p>" },
    { "image-set", "<div style=\"width:50px;height:50px;background-image:-webkit-image-set(url({R}/never/set.png) 1x)\">"
                   "d</div><style>b { background: -webkit-image-set(\"{R}/never/set2.png\" 1x) }</style><b>b</b>" },
    { "font face", "<style>@font-face { font-family: x; src: url({R}/never/font.woff) } p { font-family: x }</style>"
                   "<p>f</p>" },
    { "address split by a comment", "<style>p { background: ur/**/l({R}/never/split.png) }</style><p>p</p>" },
    { "address behind an escape", "<p style=\"background: u\\72 l({R}/never/escape.png)\">p</p>"
                                  "<style>i { background: u\\72 l({R}/never/escape2.png) }</style><i>i</i>" },
    { "address behind an entity", "<p style=\"background: &#117;rl({R}/never/entity.png)\">p</p>" },
    { "style expression and behaviour", "<p style=\"behavior: url({R}/never/b.htc); width: expression({S})\">p</p>" },
    { "srcset", "<img srcset=\"{R}/never/srcset.png 1x, {R}/never/srcset2.png 2x\">" },
    { "picture source", "<picture><source srcset=\"{R}/never/picture.png\"><img src=\"nothing\"></picture>" },
    { "backgrounds of local files",
        "<table background=\"file://{C}\"><tr><td background=\"{C}\">cell</td></tr></table>" },
    { "form with script and remote actions",
        "<form action=\"{R}/never/form\" method=\"post\"><input name=\"q\" value=\"v\"><input type=\"submit\">"
        "<button formaction=\"javascript:{S}\">b</button></form>" },
    { "image input", "<input type=\"image\" src=\"{R}/never/input.png\">" },
    { "video and audio",
        "<video poster=\"{R}/never/poster.png\" src=\"{R}/never/video.mp4\" autoplay></video>"
        "<audio src=\"{R}/never/audio.mp3\" autoplay></audio>" },
    { "svg use of a remote sprite", "<svg><use href=\"{R}/never/sprite.svg#a\"/></svg>" },
    { "math link", "<math><mi xlink:href=\"javascript:{S}\" href=\"javascript:{S}\">m</mi></math>" },
    { "comment hiding a tag", "<!--<img src=\"--><img src=\"nothing\" onerror=\"{S}\">-->" },
    { "markup inside noscript", "<noscript><p title=\"</noscript><img src=nothing onerror={S}>\"></noscript>" },
    { "script shown as text", "<xmp><script>{S}</script></xmp>" },
    { "tag cut off by the end", "<p>x</p><img src=\"nothing\" onerror=\"{S}\"" },
    { "link with a ping", "<a href=\"{R}/never/target\" ping=\"{R}/never/ping\">ping</a>" },
    { "local file images", "<img src=\"file://{C}\"><img src=\"{C}\"><img src=\"../../../../../../{C}\">" },
    // Plain remote images: blocked until the reader shows remote content.
    { "remote images", "<img src=\"{R}/allowed/pixel.png\"><table background=\"{R}/allowed/bg.png\">"
                       "<tr><td>cell</td></tr></table>" },
};

// Without quotes or blanks it fits everywhere {S} stands: in quoted attributes, in an unquoted one
// such as onerror={S}, in a style expression and in markup nested inside an attribute.
const char kScript[] = "alert(1)";
} // namespace

// hostile() runs once for each row of hostile_data(), and render() does the work for it and for
// checksSeeWhatTheyLookFor(). The server and the canary are set up once in initTestCase() and
// shared by every row, so render() has to separate its own requests from the earlier ones.
class TestHostileContent : public QObject
{
    Q_OBJECT

private:
    // Its request log keeps growing over the whole run and is not cleared between rows.
    FakeHttpServer m_server;
    QTemporaryDir m_dir;
    // Full path of the canary. It must be set before message() is called, or {C} would expand to
    // nothing and the rows about local files would test nothing; QtTest runs initTestCase() ahead
    // of the data functions, which ensures this.
    QString m_canary;

    QString message(const char* html) const
    {
        return QString::fromUtf8(html)
            .replace(QLatin1String("{S}"), QLatin1String(kScript))
            .replace(QLatin1String("{R}"), m_server.baseUrl())
            .replace(QLatin1String("{C}"), m_canary);
    }

    // A network access manager is the parent of the replies it creates, so its children show what
    // is still under way. Finished replies that are not deleted yet do not count, and a manager
    // with no replies at all is settled.
    static bool settled(NetworkAccessManager* manager)
    {
        for (const QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
            if (reply->isRunning()) {
                return false;
            }
        }
        return true;
    }

    // Handed to render() as a pointer, because the QTRY macros leave the function with a bare
    // return and so allow no return value. It is filled at the very end: after an early exit it
    // still holds zeros, which look like a pass.
    struct Result
    {
        int scriptRuns = 0;
        int fileOpens = 0;
        // Paths requested during this render() alone, in the order the server logged them.
        QList<QByteArray> requests;
        // Number of contentBlocked signals, that is, loads the access manager turned away.
        int refused = 0;
    };

    // Renders the message as the views do and reads it as a reader would: every link, area and
    // control clicked, the page hovered and walked through with Tab and Return.
    void render(const QString& html, bool blocked, Result* result)
    {
        // Set up before the view exists, so that a file opened while the page loads is counted
        // too.
        FileOpenWatch watch(m_canary);
        // Log entries before this index belong to earlier rows.
        const int before = m_server.requests().size();
        QWebView view;
        auto* page = new CountingPage(&view);
        // Has to come before apply(): the settings and the network access manager belong to the
        // page, so a page put in later would run with its own.
        view.setPage(page);
        NetworkAccessManager* manager = MessageViewSettings::apply(&view);
        // A proxy set for the application or the system could otherwise take the requests, and
        // they would be missing from the server's log.
        manager->setProxy(QNetworkProxy::NoProxy);
        // Decided before setHtml(), as the first loads may start while the text is still being
        // parsed.
        manager->setBlockState(blocked);
        QSignalSpy refused(manager, &NetworkAccessManager::contentBlocked);
        view.resize(500, 400);
        view.show();
        QSignalSpy loaded(&view, &QWebView::loadFinished);
        // With a directory as the base, relative addresses resolve to local files, so
        // "../../../../../../{C}" is a real attempt to climb up to the canary.
        view.setHtml(html, QUrl::fromLocalFile(filesDirPath()));
        // The signal may already have come during setHtml(), and wait() would then sit out its
        // full time for a second one; hence the look at the count first.
        if (!loaded.count() && !loaded.wait(kTryWaitMs)) {
            qWarning("page did not finish loading");
        }
        // Painting forces the layout, so loads that depend on it have started before settled()
        // looks, and the elements have their places when the targets are gathered below.
        view.grab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 10000);

        QWebFrame* frame = page->mainFrame();
        // All points are gathered before the first click, since a click may change the page or
        // leave it and the elements found would no longer fit.
        QList<QPoint> targets;
        for (const QWebElement& element :
            frame->findAllElements(QStringLiteral("a, area, button, input, summary, div, mi"))) {
            // An element without a box, such as one of zero width, has no point to click.
            if (element.geometry().isValid()) {
                targets << element.geometry().center();
            }
        }
        for (const QPoint& point : qAsConst(targets)) {
            // The pointer arrives before the button goes down, so mouse-over handlers get their
            // turn as well.
            QTest::mouseMove(&view, point);
            QTest::mouseClick(&view, Qt::LeftButton, {}, point);
        }
        // Tab moves the focus on, which sets off focus handlers, and Return activates what has it.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(&view, Qt::Key_Tab);
            QTest::keyClick(&view, Qt::Key_Return);
        }
        // Clicks and keys may have started new loads, so the page is painted and waited for a
        // second time.
        view.grab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(manager), 10000);

        result->scriptRuns = page->scriptRuns;
        result->fileOpens = watch.opens();
        for (int i = before; i < m_server.requests().size(); ++i) {
            result->requests << m_server.requests().at(i).path;
        }
        result->refused = refused.count();
    }

    static int countUnder(const QList<QByteArray>& paths, const char* prefix)
    {
        int count = 0;
        for (const QByteArray& path : paths) {
            count += path.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        // Comes first because message() needs the server's address for {R}.
        QVERIFY(m_server.start());
        FakeHttpServer::Reply image;
        image.body = pngBytes(Qt::blue, 8);
        image.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        // Whatever path is asked for gets this picture, so a request for a script or style sheet
        // is answered and logged like one for an image.
        m_server.setDefaultReply(image);
        QVERIFY(m_dir.isValid());
        m_canary = m_dir.filePath(QStringLiteral("canary.png"));
        // A real picture, so that an image element or background pointing at it has something to
        // show and is not turned away for its content.
        QFile canary(m_canary);
        QVERIFY(canary.open(QIODevice::WriteOnly) && canary.write(pngBytes(Qt::red, 8)) > 0);
        // Closed before anything watches the file, so that writing it is not taken for an opening.
        canary.close();
        // If the file could not be watched here, zero opens would prove nothing in any row, so the
        // whole run stops at this point.
        QVERIFY(FileOpenWatch(m_canary).isValid());
        // Keeps a table cut down by accident from passing with hardly any rows.
        QVERIFY(int(sizeof(kMessages) / sizeof(kMessages[0])) >= 40);
    }

    void hostile_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("sanitised");
        QTest::addColumn<bool>("blocked");
        for (const Hostile& hostile : kMessages) {
            const QString html = message(hostile.html);
            QTest::addRow("%s, blocked", hostile.name) << html << true << true;
            QTest::addRow("%s, shown", hostile.name) << html << true << false;
            QTest::addRow("%s, unsanitised, blocked", hostile.name) << html << false << true;
            QTest::addRow("%s, unsanitised, shown", hostile.name) << html << false << false;
        }
    }

    void hostile()
    {
        QFETCH(QString, html);
        QFETCH(bool, sanitised);
        QFETCH(bool, blocked);
        Result result;
        render(sanitised ? HtmlSanitizer::sanitize(html) : html, blocked, &result);
        // A timeout in render() only leaves render(). Without this check the empty result would go
        // on and meet every comparison below.
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(result.scriptRuns, 0);
        QCOMPARE(result.fileOpens, 0);
        if (!sanitised) {
            return; // the network is the sanitiser's and the access manager's job together
        }
        if (blocked) {
            // Here even /allowed/ must not be requested. The joined paths name the culprits when
            // it fails.
            QVERIFY2(result.requests.isEmpty(), result.requests.join(' ').constData());
        } else {
            // Requests under /allowed/ are accepted but not demanded in this place; that they do
            // arrive is shown by checksSeeWhatTheyLookFor().
            QVERIFY2(countUnder(result.requests, "/never/") == 0, result.requests.join(' ').constData());
        }
    }

    // The checks above can see what they look for: the same view counts a script run when
    // script is on, a file open when a file is read, and both kinds of remote request.
    void checksSeeWhatTheyLookFor()
    {
        // Two addresses, one in an image and one in a table background, hence the two requests
        // when shown and the two refusals when blocked.
        const QString images = message("<img src=\"{R}/allowed/pixel.png\"><table background=\"{R}/allowed/bg.png\">"
                                        "<tr><td>cell</td></tr></table>");
        Result shown;
        render(HtmlSanitizer::sanitize(images), false, &shown);
        QCOMPARE(countUnder(shown.requests, "/allowed/"), 2);
        Result blocked;
        render(HtmlSanitizer::sanitize(images), true, &blocked);
        QVERIFY(blocked.requests.isEmpty());
        // Tells "asked for and refused" from "not asked for at all", which the empty request list
        // alone cannot do.
        QCOMPARE(blocked.refused, 2);

        // A bare page without the client's settings, so script can be switched on and the counter
        // seen to move.
        CountingPage page;
        page.settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
        page.mainFrame()->setHtml(message("<script>{S}</script>"));
        QTRY_COMPARE(page.scriptRuns, 1);

        // The watch has to be there before the file is opened, in the same order as in render().
        FileOpenWatch watch(m_canary);
        QFile canary(m_canary);
        QVERIFY(canary.open(QIODevice::ReadOnly));
        QCOMPARE(watch.opens(), 1);
    }
};

// The view is a widget and needs the QApplication this macro creates. The include after it brings
// in the meta-object code for the class, which is declared in this source file.
QTEST_MAIN(TestHostileContent)
#include "tst_hostilecontent.moc"
