#include "mime/htmltext.h"
#include "trywait.h"
#include "ui/common/htmlsanitizer.h"
#include "ui/common/messageviewsettings.h"

#include <QRegularExpression>
#include <QSignalSpy>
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
    }

    void sameWords()
    {
        QFETCH(QString, html);
        QWebPage page;
        QVERIFY(MessageViewSettings::apply(&page));
        QSignalSpy loaded(&page, &QWebPage::loadFinished);
        page.mainFrame()->setHtml(QStringLiteral("<html><body><div>") + HtmlSanitizer::sanitize(html)
            + QStringLiteral("</div></body></html>"));
        QVERIFY(loaded.count() > 0 || loaded.wait(kTryWaitMs));
        const QString kept = HtmlText::plainText(html);
        QCOMPARE(words(kept), words(page.mainFrame()->toPlainText()));
        // The sanitiser's output read again keeps the same text, line ends and all.
        QCOMPARE(HtmlText::plainText(HtmlSanitizer::sanitize(html)), kept);
    }
};

QTEST_MAIN(TestViewText)
#include "tst_viewtext.moc"
