#include "mime/htmltext.h"
#include "threadcputime.h"

#include <QtTest>

namespace {
// The least CPU time of three conversions; -1 when the text is longer than the HTML (memory
// stays what the message costs).
qint64 convertCpuNs(const QString& html)
{
    bool shorter = true;
    const qint64 cpu = leastCpuNs(3, [&html, &shorter] { shorter = HtmlText::plainText(html).size() <= html.size(); });
    return shorter ? cpu : -1;
}
} // namespace

// The text of a received HTML message: what a reader sees, in one pass whatever the sender wrote.
class TestHtmlText : public QObject
{
    Q_OBJECT

private slots:
    void plainText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");

        QTest::newRow("paragraphs and inline markup") << "<p>Hi <b>there</b></p><P CLASS=x>second</P>"
                                                      << "Hi there\nsecond";
        QTest::newRow("white space collapses") << "  one \r\n\t two  <span> three </span>"
                                               << "one two three";
        QTest::newRow("line breaks") << "a<br>b<BR/><br >c<br>"
                                     << "a\nb\n\nc";
        QTest::newRow("pre keeps white space") << "x<pre>\n  one\r\n\ttwo</pre>y"
                                               << "x\n  one\n\ttwo\ny";
        QTest::newRow("list items and table cells on lines of their own")
            << "<ul><li>one<li>two</ul><table><tr><td>a</td><td>b</td></tr><tr><th>c</table>"
            << "one\ntwo\na\nb\nc";
        QTest::newRow("head, title, style and script show nothing")
            << "<html><head><title>T</title><style>p { x: '</p>' }</style></head><body>"
               "<script>if (a<b) s = '</p>'; // </scripts> </SCRIPT >body</body></html>"
            << "body";
        QTest::newRow("a script that never ends takes the rest") << "a<script>b</p>c"
                                                                 << "a";
        // As the HTML standard ends them, and the view: "--!>" too, "<!-->" and "<!--->" at once.
        QTest::newRow("comments") << "a<!-- b > c -- d -->e<!-->f<!--->g<!-- h --!>i<!-- j --!-->k<!---->l"
                                     "<!DOCTYPE html>m<?xml x?>n"
                                  << "aefgiklmn";
        QTest::newRow("a comment ended by --!>") << "Hello<!-- tracking --!><p>Your code is 4711</p><!-- end -->"
                                                 << "Hello\nYour code is 4711";
        QTest::newRow("a comment that never ends takes the rest") << "a<!-- b"
                                                                  << "a";
        QTest::newRow("quoted > in attributes") << "<img alt=\"x > y\" src='a>b' title=c\"d>text"
                                                << "text";
        QTest::newRow("a tag that never ends takes the rest") << "a<img src='b>c"
                                                              << "a";
        QTest::newRow("< and & that are no markup") << "a < b <3 </ c> & d &amp e&;"
                                                    << "a < b <3 & d & e&;";
        // The standard's names, case as it has them, and the legacy ones that need no ";".
        QTest::newRow("named references")
            << "&lt;&amp;&gt;&quot;&apos;&eacute;&Eacute;&euro;&hellip;&bogus;&EACUTE;&AMP;&LT;&check;&rsqb;"
               "&copy 2026 AT&ampT&nbsp;x &notit; &notin; &fjlig; &Afr;"
            << QString::fromUtf8("<&>\"'\xc3\xa9\xc3\x89\xe2\x82\xac\xe2\x80\xa6&bogus;&EACUTE;&<\xe2\x9c\x93]"
                                 "\xc2\xa9 2026 AT&T x \xc2\xacit; \xe2\x88\x89 fj \xf0\x9d\x94\x84");
        QTest::newRow("numeric references") << "&#233;&#xE9;&#Xe9&#x1F600;&#65;B"
                                            << QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80"
                                                                 "AB");
        QTest::newRow("numbers that are no character")
            << "&#0;&#xD800;&#1114112;&#99999999999999999999;" << QString(4, QChar(QChar::ReplacementCharacter));
        QTest::newRow("no-break spaces do not collapse") << "a&nbsp;&nbsp; b"
                                                         << "a   b";
        QTest::newRow("a referenced blank collapses") << "a&#32; &#10;b"
                                                      << "a b";
        // As browsers read them (and the rich-text conversion used before): a search for "don't"
        // finds the text of a message written in Windows-1252 terms.
        QTest::newRow("numbers 0x80-0x9F as Windows-1252")
            << "don&#146;t &#147;quoted&#148; &#150; dash &#128;uro &#x9F;&#X8a;&#153;"
            << QString::fromUtf8("don\xe2\x80\x99t \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93 dash "
                                 "\xe2\x82\xacuro \xc5\xb8\xc5\xa0\xe2\x84\xa2");
        QTest::newRow("the five numbers Windows-1252 leaves out stay")
            << "&#129;&#141;&#143;&#144;&#157;" << QString::fromUtf8("\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
        // The view drops them with their content: nobody reads their words there.
        QTest::newRow("elements the view drops with their content")
            << "<noscript>URGENT: your account will be closed today</noscript>a<textarea>b</textarea>"
               "<xmp><b>c</b></xmp><noembed>d</noembed><noframes>e</noframes><iframe>f</iframe>"
               "<object><object>g</object>h</object><select><option>i</select><template><p>j</p></template>k"
            << "ak";
        QTest::newRow("a dropped element that never ends takes the rest") << "a<textarea>b</p>&lt;c"
                                                                          << "a";
        QTest::newRow("plaintext takes the rest") << "a<plaintext>b</plaintext><p>c"
                                                  << "a";
        // The view shows their text only, on the line it is on.
        QTest::newRow("tags the view does not show break no line")
            << "a<form>b</form>c<listing>d</listing>e<fieldset>f</fieldset>g</br>h"
            << "abcdefgh";
        QTest::newRow("the line end after pre's start tag, written or referenced")
            << "<pre>\r\none</pre><pre>&#10;two</pre><pre><b>\nthree</b></pre>"
            << "one\ntwo\n\nthree";
        QTest::newRow("CR LF is one line end, however it is written")
            << "<pre>a\r\nb&#13;&#10;c\rd&#13;<!-- -->\ne\r<b>\nf</b></pre>"
            << "a\nb\nc\nd\ne\n\nf";
        QTest::newRow("NUL") << QString::fromUtf8("a\0b&#0;", 7) << QString::fromUtf8("ab\xef\xbf\xbd");
    }
    void plainText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(HtmlText::plainText(html), text);
    }

    // Sixteen times the HTML takes at most 32 times as long (a cost that grows with the square of
    // the size takes 256 times): images, nested tags, references and table cells, the inputs that
    // held a receiving thread for minutes.
    void linear_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("images") << "<img src=\"cid:a\" alt=\"\">";
        QTest::newRow("nested tags") << "<div><span><b>";
        QTest::newRow("references") << "&eacute;&#x1F600;&amp;&bogus;";
        QTest::newRow("table cells") << "<td>cell</td>";
        QTest::newRow("unclosed comments") << "<!-- a -- >";
        QTest::newRow("names longer than any") << "&CounterClockwiseContourIntegralx &ampersand";
        QTest::newRow("dropped elements in each other") << "<object><svg>x";
    }
    void linear()
    {
        QFETCH(QString, unit);
        const int count = 64 * 1024 / unit.size();
        const qint64 small = convertCpuNs(unit.repeated(count));
        const qint64 large = convertCpuNs(unit.repeated(16 * count));
        QVERIFY(small >= 0 && large >= 0);
        QVERIFY2(large < 32 * qMax<qint64>(small, 100000),
            qPrintable(QStringLiteral("%1 ms for 16 times the HTML of %2 ms")
                           .arg(double(large) / 1e6)
                           .arg(double(small) / 1e6)));
    }
};

QTEST_GUILESS_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
