/*
 * Loads mail HTML into a QWebView prepared by MessageViewSettings and checks what the page may
 * fetch and run. A stub server plays the remote hosts, and initTestCase writes three local images,
 * of which only the stored attachment may be displayed. The results are read from the stub's
 * request list, the contentBlocked signals, the natural width of the images and the page title,
 * which the scripts in the test messages would change if they ran.
 */
#include "secure/networkaccessmanager.h"
#include "trywait.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageviewsettings.h"
#include "utils.h"

#include "fakehttpserver.h"
#include "testimages.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {
// A short write counts as failure. The file is closed when the QFile goes out of scope, so the
// content is on disk before a page asks for it.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The remote addresses of the page, as the stub sees them: images with and
// without extensions in any letter case. The style sheet's background and
// import never reach the view: the sanitiser makes them inert.
const char* const kRemotePaths[] = { "/photo.PNG", "/pixel.webp", "/noextension", "/UPPER.JPG" };
} // namespace

class TestMessageView : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class, and its request list keeps growing, so a test has to
    // compare against the count it started from.
    FakeHttpServer m_server;
    // Stays relative on purpose: it resolves against the base address that load() gives the page.
    QString m_storedRelativePath;
    QString m_keystoreImage;
    QString m_outsideImage;

    QString remote(const char* path) const { return m_server.baseUrl() + QLatin1String(path); }

    // A received message with everything a sender could try on the reader.
    QString message() const
    {
        // The nine values go in with a single arg() call, which replaces the markers in one pass;
        // in chained calls, a percent sign followed by a digit in a path could be taken for a
        // marker. The query on the second image and the upper-case "HTTP:" on the fourth vary the
        // form of the remote addresses.
        return QStringLiteral("<html><head><style>@import url(\"%1\"); p { background: url(%2) }</style></head>"
                              "<body onload=\"document.title='onload ran'\"><p>Hello</p>"
                              "<script>document.title = 'script ran'</script>"
                              "<img id=\"photo\" src=\"%3\"><img src=\"%4?x=1\"><img src=\"%5\">"
                              "<img src=\"%6\">"
                              "<img id=\"hostname\" src=\"file:///etc/hostname\">"
                              "<img id=\"keystore\" src=\"%7\"><img id=\"outside\" src=\"%8\">"
                              "<img id=\"stored\" src=\"%9\"></body></html>")
            .arg(remote("/import.css"), remote("/background.gif"), remote("/photo.PNG"), remote("/pixel.webp"),
                remote("/noextension"), remote("/UPPER.JPG").replace(QLatin1String("http:"), QLatin1String("HTTP:")),
                QUrl::fromLocalFile(m_keystoreImage).toString(), QUrl::fromLocalFile(m_outsideImage).toString(),
                m_storedRelativePath);
    }

    // The sanitiser puts its prefix before the ids of a message, so this lookup suits sanitised
    // pages alone. An image that was refused or has not loaded yet has a natural width of 0.
    int imageWidth(QWebView* view, const QString& id)
    {
        // Script is off in message views; an element still evaluates the test's own.
        return view->page()
            ->mainFrame()
            ->documentElement()
            .evaluateJavaScript(QStringLiteral("document.getElementById('%1%2').naturalWidth")
                                     .arg(QLatin1String(HtmlSanitizer::kIdPrefix), id))
            .toInt();
    }

    void load(QWebView* view, const QString& html)
    {
        // The spy must exist before setHtml(), and its count is looked at before waiting, because
        // the load may finish inside that call and wait() would then miss the signal. A failed
        // QVERIFY here leaves just this helper; the calling test goes on.
        QSignalSpy loaded(view, &QWebView::loadFinished);
        view->setHtml(html, QUrl::fromLocalFile(filesDirPath()));
        QVERIFY(loaded.count() > 0 || loaded.wait(kTryWaitMs));
        // Laying out and painting the page asks for the style sheet's background too.
        view->grab();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        FakeHttpServer::Reply image;
        image.body = pngBytes(Qt::blue);
        image.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        // Paths without a reply of their own get a valid image, so a request that slips through
        // would succeed and be noticed.
        m_server.setDefaultReply(image);
        FakeHttpServer::Reply css;
        css.body = "div { color: red }";
        css.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/css")));
        m_server.setReply("/import.css", css);

        const QString stored = newAttachmentPath();
        QVERIFY(writeFile(stored, pngBytes(Qt::red)));
        m_storedRelativePath = storedFileRelativePath(stored);
        QVERIFY(!m_storedRelativePath.isEmpty());
        // This file and the one outside are real PNGs just like the stored one, so a width of 0
        // later means that the view refused them, not that they could not be decoded.
        m_keystoreImage = keyStoreDirPath() + QStringLiteral("key.png");
        QVERIFY(writeFile(m_keystoreImage, pngBytes(Qt::green)));
        m_outsideImage = QDir::tempPath() + QStringLiteral("/outside.png");
        QVERIFY(writeFile(m_outsideImage, pngBytes(Qt::green)));
    }

    void remoteContent_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::newRow("blocked") << true;
        QTest::newRow("shown") << false;
    }

    void remoteContent()
    {
        QFETCH(bool, blocked);
        QWebView view;
        view.resize(400, 300);
        view.show();
        NetworkAccessManager* manager = MessageViewSettings::apply(&view);
        QVERIFY(manager);
        QCOMPARE(MessageViewSettings::accessManager(view.page()), manager);
        manager->setBlockState(blocked);
        // Requests must go straight to the stub; a proxy set on the machine could take them
        // elsewhere.
        manager->setProxy(QNetworkProxy::NoProxy);
        QSignalSpy refused(manager, &NetworkAccessManager::contentBlocked);
        const int before = m_server.requests().size();

        load(&view, HtmlSanitizer::sanitize(message()));

        // Both the onload handler and the script element set a title, so an empty one shows that
        // neither ran.
        QCOMPARE(view.title(), QString());
        QVERIFY(imageWidth(&view, QStringLiteral("stored")) > 0);
        QCOMPARE(imageWidth(&view, QStringLiteral("hostname")), 0);
        QCOMPARE(imageWidth(&view, QStringLiteral("keystore")), 0);
        QCOMPARE(imageWidth(&view, QStringLiteral("outside")), 0);
        const int remoteCount = int(sizeof(kRemotePaths) / sizeof(kRemotePaths[0]));
        if (blocked) {
            // Every remote address is refused by the view, none reaches the stub.
            QTRY_COMPARE(refused.count(), remoteCount);
            QCOMPARE(m_server.requests().size(), before);
            QCOMPARE(imageWidth(&view, QStringLiteral("photo")), 0);
        } else {
            QSet<QByteArray> seen;
            // The macro evaluates the lambda again on each try, starting from the same index; the
            // set makes the repeats harmless. Cutting at the question mark turns "/pixel.webp?x=1"
            // into "/pixel.webp", as listed in kRemotePaths.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (int i = before; i < m_server.requests().size(); ++i) {
                        seen.insert(m_server.requests().at(i).path.split('?').first());
                    }
                    return seen.size() == remoteCount;
                }(),
                10000);
            for (const char* path : kRemotePaths) {
                QVERIFY2(seen.contains(path), path);
            }
            // The stub sees the request before the view has received and decoded the image, so the
            // width needs its own wait.
            QTRY_VERIFY(imageWidth(&view, QStringLiteral("photo")) > 0);
            QCOMPARE(refused.count(), 0);
        }
    }

    // Script is off: a message's handlers do not run even when it reaches the view unsanitised.
    void messageScriptNeverRuns()
    {
        QWebView view;
        MessageViewSettings::apply(&view);
        load(&view,
            QStringLiteral("<div id=\"d\" onclick=\"document.title='mail ran'\">body</div>"
                           "<script>document.title='script ran'</script>"));
        // The page was not sanitised, so the id has no prefix. The click comes from the test's own
        // script, which still runs, while the handler belongs to the message.
        view.page()->mainFrame()->findFirstElement(QStringLiteral("#d")).evaluateJavaScript(QStringLiteral("this.click()"));
        QCOMPARE(view.title(), QString());
    }

    void escapedHeaderShowsAsWritten()
    {
        QWebView view;
        MessageViewSettings::apply(&view);
        // The name, the angle brackets, the ampersand and the tags come back unchanged only if the
        // text is escaped exactly once: without escaping the <b> tags would vanish, and escaping
        // twice would show "&lt;".
        const QString from = QStringLiteral("\"Doe, Jane\" <jane@b.example> & <b>friends</b>");
        load(&view, QStringLiteral("<table><tr><td>From: </td><td>%1</td></tr></table>").arg(HtmlSanitizer::escape(from)));
        const QString shown = view.page()->mainFrame()->toPlainText();
        QVERIFY2(shown.contains(from), qPrintable(shown));
    }
};

QTEST_MAIN(TestMessageView)
#include "tst_messageview.moc"
