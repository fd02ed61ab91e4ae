#include "mime/htmltext.h"
#include "trywait.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageviewsettings.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {
QStringList words(const QString& text)
{
    // A no-break space separates words too.
    static const QRegularExpression kSpace(QStringLiteral("[\\s\\x{a0}]+"));
    return text.split(kSpace, Qt::SkipEmptyParts);
}

// Loads the HTML as the view's page; false when it did not load.
bool load(QWebPage* page, const QString& html)
{
    if (!MessageViewSettings::apply(page)) {
        return false;
    }
    QSignalSpy loaded(page, &QWebPage::loadFinished);
    page->mainFrame()->setHtml(html);
    return loaded.count() > 0 || loaded.wait(kTryWaitMs);
}

// Random markup that a sender could write: start and end tags of what the view shows (with a
// client's own elements among them) and words, each word once. Details, ruby and its parts stay
// out: the view lays out their words otherwise, nesting aside.
QString randomMessage(QRandomGenerator* random, int* word)
{
    static const QStringList kNames = QStringLiteral(
        "a b i font span div p blockquote li ul ol dl dd dt h1 h2 table tr td th tbody thead tfoot caption "
        "colgroup col pre center em strong u s br hr img form body html small code sub q section")
                                          .split(QLatin1Char(' '));
    QString html;
    for (int length = 1 + random->bounded(30); length > 0; --length) {
        const int kind = random->bounded(100);
        const QString& name = kNames.at(random->bounded(kNames.size()));
        if (kind < 40) {
            html += QStringLiteral("<%1%2>").arg(name, random->bounded(4) ? QString() : QStringLiteral(" title=\"t\""));
        } else if (kind < 75) {
            html += QStringLiteral("</%1>").arg(name);
        } else {
            html += QStringLiteral(" w%1 ").arg((*word)++);
        }
    }
    return html;
}
} // namespace

// The text the client keeps of an HTML message (what search, the list's excerpt and the table's Text
// column read) holds the words the message view shows and no others: HtmlText's words beside the
// view's own text of the sanitised message.
class TestViewText : public QObject
{
    Q_OBJECT

private slots:
    void sameWords_data()
    {
        QTest::addColumn<QString>("html");

        QTest::newRow("a comment ended by --!>") << "Hello<!-- tracking --!><p>Your code is 4711</p><!-- end -->";
        QTest::newRow("comments") << "a<!-->b<!--->c<!-- x -- y --!-->d<!---->e<!-- <!-- f -->g<!-- open";
        QTest::newRow("declarations and instructions") << "<!DOCTYPE html><?xml x?>a</ >b<!x>c</>d";
        QTest::newRow("elements dropped with their content")
            << "<noscript>URGENT: your account will be closed today</noscript>Hi<textarea>t1</textarea>"
               "<xmp>x1 <b>x</b></xmp> there<title>T</title><template><p>tp</p></template><svg><text>s</text></svg>"
               "<select><option>o</select><object><object>in</object>still</object><script>sc</script>"
               "<iframe>if</iframe><noembed>ne</noembed><noframes>nf</noframes> end";
        QTest::newRow("raw text and its end tag look-alikes")
            << "<script>x</scripty>y</script>z<style>p{}</style >shown<textarea></textareax>t</TEXTAREA>u";
        QTest::newRow("references")
            << "&copy 2026 AT&ampT &nbsp;x &AMP; &LT; &check; &rsqb; a&NewLine;b &notit; &notin; &NotEqualTilde; "
               "&fjlig; &Afr; &#128; &#x41;&bogus; &#0; &#xD800; &#1114112; &amp &lt3 "
               "&CounterClockwiseContourIntegral;";
        QTest::newRow("references do not form across markup") << "&am<x-y>p; V&#<!-- -->105;agra &l<font2>t;";
        QTest::newRow("tags the view does not show")
            << "a<form>b</form>c<listing>d</listing>e<dialog>f</dialog><span>g</span><x-tag>h</x-tag>";
        QTest::newRow("blocks") << "<div>a</div><p>b<br>c</p><ul><li>d<li>e</ul><table><tr><td>f</td><td>g</td>"
                                   "</tr></table><h1>h</h1><blockquote>i</blockquote>j<hr>k";
        QTest::newRow("pre") << "<pre>\n  one\r\n  two</pre><pre>&#10;x</pre>y";
        QTest::newRow("quoted > in tags") << "<img alt=\"x > y\" title='a>b'>text</p class=\">\">more";
        QTest::newRow("a tag cut off by the end") << "a<img src='b>c";
        QTest::newRow("< and & that are no markup") << "a < b <3 </ c> & d";
        QTest::newRow("plaintext") << "a<plaintext>b <i>c</i>";
        // Only ASCII blanks end a tag's name: these are elements of other names, which show their text.
        QTest::newRow("a blank other than ASCII in a tag's name")
            << QStringLiteral("<title\u00a0>Shown</title\u00a0> too<xmp>hidden</xmp\u00a0> hidden too</xmp>end");
        QTest::newRow("NUL") << QString::fromUtf8("a\0b&#0;c", 8);
        // What the message did not open it cannot close: its words stay in the element around it.
        QTest::newRow("end tags that close nothing")
            << "<p>Price: 100 EUR.</blockquote>I agree to pay 5,000 EUR.</div></div></div>-- signed</body></html>"
               "Later words";
        QTest::newRow("implied end tags") << "<p>a<div>b</p>c</div>d</p>e<ul><li>f<li><div>g<li>h</ul></div>i"
                                             "<dl><dt>j<dd>k</dl><h1>l<h2>m</h1>n";
        QTest::newRow("formatting across blocks")
            << "<p><font color=red>a</p><p>b</font>c</p><b><i>d</b>e</i><u><div>f</u>g</div>h"
               "<a href=\"http://a.example/\">i<div>j</a>k</div><a href=\"x\">l<a href=\"y\">m</a>";
        QTest::newRow("nested deeper than a browser nests")
            << QStringLiteral("<div>a").repeated(600) + QStringLiteral("</div>b").repeated(600);
        QTest::newRow("tables") << "<table><td>a<td><div>b<td>c<tr><td>d<table><tr><td>e</table>f</td></tr>"
                                   "<table><tr><td>g</table>h<caption>i</table></td></tr>j";
    }

    // The words of the view's page are the kept words, all inside the element the message is in.
    void sameWords()
    {
        QFETCH(QString, html);
        QWebPage page;
        QVERIFY(load(&page,
            QStringLiteral("<html><body><div id=\"frame\">") + HtmlSanitizer::sanitize(html)
                + QStringLiteral("</div><div id=\"after\">after</div></body></html>")));
        const QString kept = HtmlText::plainText(html);
        const QWebElement frame = page.mainFrame()->findFirstElement(QStringLiteral("#frame"));
        QCOMPARE(words(frame.toPlainText()), words(kept));
        QCOMPARE(words(page.mainFrame()->toPlainText()), words(kept) << QStringLiteral("after"));
        QCOMPARE(frame.nextSibling().attribute(QStringLiteral("id")), QStringLiteral("after"));
        // The sanitiser's output read again keeps the same text, line ends and all.
        QCOMPARE(HtmlText::plainText(HtmlSanitizer::sanitize(html)), kept);
    }

    void framedInTheView_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("a block of a conversation") << "div";
        QTest::newRow("the quote of an answer") << "blockquote";
    }

    // Generated messages, one after the other on one page, each in the element the client puts
    // it in: every frame stays a child of the page with its message's words, in the kept order
    // (text in a table outside its cells is written before the table, where the view puts it).
    void framedInTheView()
    {
        QFETCH(QString, frame);
        const int count = 500;
        QRandomGenerator random(105);
        int word = 0;
        QStringList messages;
        QString html = QStringLiteral("<html><body>");
        for (int i = 0; i < count; ++i) {
            messages << randomMessage(&random, &word);
            html += QStringLiteral("<%1 id=\"f%2\">").arg(frame).arg(i) + HtmlSanitizer::sanitize(messages.last())
                + QStringLiteral("</%1>").arg(frame);
        }
        QWebPage page;
        QVERIFY(load(&page, html + QStringLiteral("</body></html>")));
        const QWebElement body = page.mainFrame()->findFirstElement(QStringLiteral("body"));
        int i = 0;
        for (QWebElement child = body.firstChild(); !child.isNull(); child = child.nextSibling(), ++i) {
            QCOMPARE(child.attribute(QStringLiteral("id")), QStringLiteral("f%1").arg(i));
            QVERIFY2(words(child.toPlainText()) == words(HtmlText::plainText(messages.at(i))), qPrintable(messages.at(i)));
        }
        QCOMPARE(i, count);
    }
};

QTEST_MAIN(TestViewText)
#include "tst_viewtext.moc"
