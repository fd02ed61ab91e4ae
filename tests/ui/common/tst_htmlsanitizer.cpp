/*
 * Compares what HtmlSanitizer writes for a given piece of HTML with the exact text expected,
 * without showing anything in a view. Each data function fills a table of inputs and results that
 * the test of the same name runs row by row: sanitize() for a message on its own, styleInBox() for
 * one confined to an element of the page, escape() for plain text put into markup. Two further
 * tests cover the removal of remote content and very large input. Because whole strings are
 * compared, the expected texts also fix the spelling of the output: double quotes, lower-case
 * names, and a blank after the colon in styles.
 */
#include "ui/common/htmlsanitizer.h"

#include <QtTest>

class TestHtmlSanitizer : public QObject
{
    Q_OBJECT

private slots:
    // The expected text of a row must also be a fixed point, since sanitize() feeds the result
    // through once more. Write it exactly as the sanitiser would, with every element closed and
    // entities in the form it uses.
    void sanitize_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");

        // Removed with everything inside.
        QTest::newRow("script") << "<p>a</p><script>alert(1)</script><p>b</p>" << "<p>a</p><p>b</p>";
        // Names are matched without regard to case, and a blank between the name and ">" still
        // makes an end tag. If it did not, the "b" after it would be swallowed as script text.
        QTest::newRow("script in capitals, blank before >") << "<SCRIPT type=\"text/javascript\">x</SCRIPT >b"
                                                            << "b";
        // With no end tag the script reaches to the end of the text, so the "</p>" inside it
        // counts as script too.
        QTest::newRow("script never closed") << "a<script>alert(1)</p>" << "a";
        // "</scripty>" has a longer name and ends nothing; the script goes on to the true end tag,
        // and only "b" is left.
        QTest::newRow("script end tag look-alike") << "<script>x</scripty>alert(1)</script>b" << "b";
        QTest::newRow("iframe") << "<iframe src=\"http://x/\"><p>in</p></iframe>t" << "t";
        QTest::newRow("object with embed") << "<object data=\"x.swf\"><embed src=\"x.swf\"></object>t" << "t";
        // This element has no content, so just the tag goes. Treated like object or iframe, it
        // would take the "t" with it.
        QTest::newRow("embed alone") << "<embed src=\"x.swf\">t" << "t";
        QTest::newRow("svg with script and link")
            << "<svg><script>alert(1)</script><a xlink:href=\"javascript:x\">y</a></svg>t" << "t";
        // Depth is counted: the first "</svg>" closes the inner one, so the image after it is
        // still inside and goes as well.
        QTest::newRow("nested svg") << "<svg><svg></svg><img src=x onerror=alert(1)></svg>t" << "t";
        // The content ends at the first "</noscript>", although that stands inside an attribute
        // value. What follows is read as ordinary markup: the image loses its handler, the
        // left-over quote and bracket become text, and the second end tag closes nothing.
        QTest::newRow("noscript hiding markup in an attribute")
            << "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>t"
            << "<img src=\"x\">&quot;&gt;t";
        // Nothing can end this element, so all the rest of the text belongs to it.
        QTest::newRow("plaintext") << "a<plaintext><img src=x>" << "a";
        // Each letter follows another way to end a comment: "-->", "--!>", the short forms "<!-->"
        // and "<!--->", and a "--!" that does not end it because "-->" comes only afterwards.
        // Reading one of them wrongly would lose a letter or let comment text out.
        QTest::newRow("comments") << "<!--<script>-->a<!-- x --!>b<!-->c<!--->d<!-- y --!-->e" << "abcde";
        // The quote is never closed, so the tag has no end and nothing of it is written, not even
        // as text.
        QTest::newRow("tag cut off by the end") << "x<img src=\"a\" onerror=\"y" << "x";

        // Dropped as tags, their text kept.
        QTest::newRow("form and controls")
            << "<form action=\"http://x/\"><input name=\"a\"><button formaction=\"http://y/\">Go</button></form>"
            << "Go";
        // Left in, it would change where every relative address of the message points, stored
        // images included.
        QTest::newRow("base") << "<base href=\"http://evil.example/\">t" << "t";
        QTest::newRow("meta refresh") << "<meta http-equiv=\"refresh\" content=\"0;url=http://x/\">t" << "t";
        QTest::newRow("link") << "<link rel=\"stylesheet\" href=\"http://x/a.css\">t" << "t";
        // The title goes with its text, unlike the html and body tags, whose content stays. The
        // client has a document of its own, so the attributes of body go with the tag.
        QTest::newRow("document frame")
            << "<html><head><title>T</title></head><body bgcolor=\"red\" onload=\"x()\"><p>x</p></body></html>"
            << "<p>x</p>";

        // Attributes.
        QTest::newRow("event handlers") << "<img src=\"a/b/ab12\" onerror=\"alert(1)\" ONLOAD=x onMouseOver=y>"
                                        << "<img src=\"a/b/ab12\">";
        // Only the address is dropped. The element stays, so its text and its end tag remain in
        // balance.
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">x</a>" << "<a>x</a>";
        // The value is decoded before its scheme is looked at: "&#x53;" is "S" and "&colon;" is
        // ":", the blank in front is skipped and case is ignored, which leaves "javascript:".
        QTest::newRow("javascript link in disguise")
            << "<a href=\" JaVa&#x53;cript&colon;alert(1)\">x</a>" << "<a>x</a>";
        // Tabs inside an address are taken out before the scheme is compared, as a browser does,
        // or "jav", tab, "ascript" would pass for an unknown scheme.
        QTest::newRow("javascript link split by a tab") << "<a href=\"jav&#9;ascript:alert(1)\">x</a>" << "<a>x</a>";
        // Control characters in front are skipped just like blanks.
        QTest::newRow("javascript link with a control character")
            << "<a href=\"&#1;javascript:alert(1)\">x</a>" << "<a>x</a>";
        QTest::newRow("vbscript") << "<a href='vbscript:msgbox(1)'>x</a>" << "<a>x</a>";
        // A link to a data address would open a page written by the sender, so it is refused,
        // whereas raster images in data addresses are accepted further below.
        QTest::newRow("data page") << "<a href=\"data:text/html,&lt;script&gt;\">x</a>" << "<a>x</a>";
        // An SVG picture is a document that can hold handlers and scripts, so the type decides and
        // not the "image/" in front of it.
        QTest::newRow("data svg image") << "<img src=\"data:image/svg+xml,&lt;svg onload=alert(1)&gt;\">"
                                        << "<img>";
        QTest::newRow("local file image") << "<img src=\"file:///etc/hostname\">" << "<img>";
        // An address starting with "//" takes its scheme from the page it stands in, so it cannot
        // be judged as either remote or stored and is dropped.
        QTest::newRow("image from another host's root") << "<img src=\"//evil.example/a.png\">" << "<img>";
        QTest::newRow("background with javascript") << "<table background=\"javascript:x\"><tr><td>c</td></tr></table>"
                                                    << "<table><tr><td>c</td></tr></table>";
        QTest::newRow("style expression") << "<p style=\"width: expression(alert(1))\">x</p>" << "<p>x</p>";
        // "\73" is the escape for "s", and the blank after it belongs to the escape, so this reads
        // "javascript:". With its one declaration gone, the style attribute is left out
        // altogether.
        QTest::newRow("style with escapes") << "<p style=\"background: url(java\\73 cript:x)\">x</p>" << "<p>x</p>";
        // Style sheets and attributes are read as a browser reads them and written anew: what
        // loads or runs goes (the rich-text engine loads what a style sheet names, local files too:
        // only inline images stay), and so does whatever escapes or comments would join.
        QTest::newRow("style sheet with escapes and active words")
            << "<style>a{background:url(java\\script:x)} b{-moz-binding:url(x)}</style>" << "<style></style>";
        // Both spellings of the import go, and so do p and q, whose only declarations name an
        // address. In r the function name is written in lower case without quotes or blanks, while
        // "CID:logo" keeps its capitals: the scheme is compared without regard to case but not
        // altered.
        QTest::newRow("style sheet imports and addresses")
            << "<style>@import url(/dev/zero); @IMPORT \"/etc/passwd\"; p{background:URL( '/tmp/x')}"
               " q{background-image:-webkit-image-set(\"http://a/x.png\" 1x)} r{background:url( \"CID:logo\")}</style>"
            << "<style>r { background: url(CID:logo) }</style>";
        // Taking the comment out and writing the rest would produce "url(", so the declaration is
        // dropped instead. A rule left without declarations goes too.
        QTest::newRow("style sheet address joined by a removed comment") << "<style>p{background:ur/**/l(/x)}</style>"
                                                                        << "<style></style>";
        QTest::newRow("style attribute with an address") << "<p style=\"background: url(/etc/passwd)\">x</p>"
                                                         << "<p>x</p>";
        // An at-rule inside the attribute costs what it covers up to the semicolon; the
        // declaration after it survives.
        QTest::newRow("style attribute with an import") << "<p style=\"@import 'x'; color: red\">x</p>"
                                                        << "<p style=\"color: red\">x</p>";
        QTest::newRow("style attribute with an inline image") << "<p style=\"background: url(cid:a1)\">x</p>"
                                                              << "<p style=\"background: url(cid:a1)\">x</p>";
        // Nothing a style sheet holds may end it: the view would read what follows as markup
        // nobody checked.
        QTest::newRow("style sheet end tag made by a removed escape")
            << "<style>p{color:red}</style\\ ><img src=x onerror=alert(1)></style>" << "<style>p { color: red }</style>";
        QTest::newRow("style sheet end tag made by a removed comment")
            << "<style>p{color:red}</st/**/yle><img src=x onerror=alert(1)></style>" << "<style>p { color: red }</style>";
        // The backslash hides the end tag from the search for the end of the sheet, yet the
        // string's value holds "</style>". Angle brackets and parentheses in strings are therefore
        // written as escapes, "\3c " for "<" and "\28 " for "(", each closed by a blank so that no
        // following letter can join the number.
        QTest::newRow("style sheet end tag in a string")
            << "<style>p::after{content:\"<\\/style><img src=x onerror=alert(1)>\"}</style>"
            << "<style>p::after { content: \"\\3c /style\\3e \\3c img src=x onerror=alert\\28 1\\29 \\3e \" }</style>";
        QTest::newRow("style sheet comment made by a removed escape") << "<style>/\\*a{}</style>"
                                                                     << "<style></style>";
        QTest::newRow("style sheet comment made by a removed comment") << "<style>a{}//**/*b{}</style>"
                                                                      << "<style></style>";
        QTest::newRow("style sheet comment made by a removed angle bracket") << "<style>/<*a{}</style>"
                                                                            << "<style></style>";
        // The prefix keeps a message from taking over ids the client's own page uses. It is added
        // once: "msg-change5" comes out of the second pass unchanged.
        QTest::newRow("ids and names cannot take the page's own")
            << "<div id=\"change5\"><a name=\"headclick\">x</a></div>"
            << "<div id=\"msg-change5\"><a name=\"msg-headclick\">x</a></div>";
        // Attributes are kept by a list of known ones. A srcset let through would be a second
        // image address beside the src that was checked.
        QTest::newRow("unknown attributes")
            << "<img src=\"a/b/ab12\" srcset=\"http://x/a.png 2x\" dynsrc=\"x\" xmlns:x=\"y\"><p data-x=\"1\">t</p>"
            << "<img src=\"a/b/ab12\"><p>t</p>";
        // Values are always written in double quotes, whatever quotes the sender used, so a double
        // quote inside has to become "&quot;".
        QTest::newRow("quotes and brackets in values") << "<p title='a\"b<c&amp;d'>x</p>"
                                                       << "<p title=\"a&quot;b&lt;c&amp;d\">x</p>";
        // The first one wins, as in a browser. Taking the last would judge an address the view
        // does not use.
        QTest::newRow("repeated attribute counts once") << "<a href=\"http://a/\" href=\"javascript:x\">x</a>"
                                                        << "<a href=\"http://a/\">x</a>";
        // A link goes where the sender wrote: blanks inside are part of the address (as %20),
        // those around it and tabs and line breaks inside are not.
        QTest::newRow("blanks in a link")
            << "<a href=\" https://example.com/My Files/report 2026.pdf \">r</a>"
               "<a href=\"mailto:a@b.example?subject=Hi&amp;body=See you at 10\">m</a>"
               "<a href=\"https://a.example/x&#9;y&#10;z&#13;\">t</a><img src=\"&#1;3/f/a&#1;b c&#127;\">"
            << "<a href=\"https://example.com/My%20Files/report%202026.pdf\">r</a>"
               "<a href=\"mailto:a@b.example?subject=Hi&amp;body=See%20you%20at%2010\">m</a>"
               "<a href=\"https://a.example/xyz\">t</a><img src=\"3/f/a%01b%20c%7F\">";

        // Balanced: what the message did not open it cannot close, and what it opened is closed,
        // as a browser closes it, so it never ends an element the client puts it in.
        QTest::newRow("end tags that close nothing") << "a</blockquote>b</div></div></div>c</body></html>d</span>e"
                                                     << "abcde";
        // None of these has an open element to close, so the three letters come out side by side.
        QTest::newRow("void and raw-text end tags") << "a</br>b</img></hr></style></col>c" << "abc";
        // Open elements are closed at the end of the text in reverse order of their opening.
        QTest::newRow("closed at the end") << "<div><blockquote><b>x" << "<div><blockquote><b>x</b></blockquote></div>";
        // HTML turns a lone paragraph end into an empty paragraph, and writing that out makes the
        // view and the sanitiser agree on the structure.
        QTest::newRow("a paragraph end with no paragraph is an empty one") << "a</p>b" << "a<p></p>b";
        // The div ends the open paragraph, so the "</p>" at the end finds none and makes an empty
        // one, as in the row before.
        QTest::newRow("a block ends the paragraph") << "<p>a<div>b</div>c</p>" << "<p>a</p><div>b</div>c<p></p>";
        // The third item closes the open div along with the second item. The "</div>" after the
        // list then has nothing left to close.
        QTest::newRow("list items end each other, with the blocks in them")
            << "<ul><li>a<li><div>b<li>c</ul></div>d" << "<ul><li>a</li><li><div>b</div></li><li>c</li></ul>d";
        // The inner list shields the outer item: "<li>b" looks for an open item only as far as the
        // nearest list, so "c" still belongs to the first item.
        QTest::newRow("a list in a list item") << "<ul><li>a<ul><li>b</ul>c</ul>"
                                               << "<ul><li>a<ul><li>b</li></ul>c</li></ul>";
        QTest::newRow("definitions") << "<dl><dt>a<dd>b<dt>c</dl>" << "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>";
        // A heading start tag ends the heading directly around it, and a heading end tag closes
        // the open one even if the level differs: "</h3>" ends the h2.
        QTest::newRow("headings") << "<h1>a<h2>b</h3>c" << "<h1>a</h1><h2>b</h2>c";
        // The second h1 stands in a font and not directly in the first h1, so it nests. Ending the
        // font closes it, after which the third h1 is directly inside the first and ends that.
        QTest::newRow("a heading in formatting ended in a heading")
            << "<h1><font><h1></font><h1>" << "<h1><font><h1></h1></font></h1><h1></h1>";
        // The font is still open when the paragraph ends, so it is closed for the output and
        // opened again with its attributes in the next paragraph.
        QTest::newRow("formatting carried into the next paragraph")
            << "<p><font color=\"red\">a</p><p>b</font></p>"
            << "<p><font color=\"red\">a</font></p><p><font color=\"red\">b</font></p>";
        // The i has to be closed before the b and is then opened again for "y"; otherwise the tags
        // would overlap.
        QTest::newRow("formatting closed across") << "<b><i>x</b>y</i>" << "<b><i>x</i></b><i>y</i>";
        // An end tag for formatting that was opened outside the block waits for the block's end,
        // so "b" stays red and "c" does not.
        QTest::newRow("formatting ended inside a block ends with the block")
            << "<font color=\"red\"><p>a</font>b</p>c" << "<font color=\"red\"><p>ab</p></font>c";
        // Links differ from other formatting: the block is split instead, so that "z" does not
        // become part of the link.
        QTest::newRow("a link ended inside a block") << "<a href=\"http://a/\">x<div>y</a>z</div>"
                                                      << "<a href=\"http://a/\">x<div>y</div></a><div>z</div>";
        // Splitting the h1 as above would leave its second half directly inside the h2, where a
        // heading start tag ends the heading around it. The h2 is therefore closed first, so that
        // the output reads the same when parsed again.
        QTest::newRow("a link ended inside a heading in a heading")
            << "<h2><a href=\"x\">a<h1>b</a>c" << "<h2><a href=\"x\">a<h1>b</h1></a></h2><h1>c</h1>";
        // Links do not nest: a second start tag ends the first link, and both keep their own
        // address.
        QTest::newRow("a link in a link") << "<a href=\"http://a/\">x<a href=\"http://b/\">y</a>"
                                          << "<a href=\"http://a/\">x</a><a href=\"http://b/\">y</a>";
        // The sections and rows a browser adds itself stay unwritten.
        QTest::newRow("table parts end each other")
            << "<table><td>a<td>b<tr><td>c<table><tr><td>d</table>e</table>"
            << "<table><td>a</td><td>b</td><tr><td>c<table><tr><td>d</td></tr></table>e</td></tr></table>";
        // The div was opened in the first cell and is closed with it, so the "</div>" after the
        // table must not close anything of the page around the message.
        QTest::newRow("a cell ends the blocks in the cell before")
            << "<table><tr><td><div>a<td>b</table></div>c"
            << "<table><tr><td><div>a</div></td><td>b</td></tr></table>c";
        QTest::newRow("a table where rows are expected ends the table")
            << "<table><tr><td>a</td></tr><table><tr><td>b</table>"
            << "<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>";
        // Without an open table the tags of its parts mean nothing and go, but their text is kept.
        QTest::newRow("table parts outside a table") << "<tr><td>a</td></tr><caption>b" << "ab";
        // Text directly among columns has no cell to stand in. It is written ahead of the table,
        // as a browser would move it, in a section of its own. The start of the caption ends the
        // column group.
        QTest::newRow("columns and captions") << "<table><col><colgroup><col>x<caption>c<tr><td>d</table>"
                                              << "<section>x</section><table><col><colgroup><col></colgroup>"
                                                 "<caption>c</caption><tr><td>d</td></tr></table>";
        // Every parser builds what is written: a fourth formatting element alike (as written: attribute
        // order and attributes left out do not count) inside the three around it becomes a span, which
        // no parser keeps in its list of formatting elements, and so does a link in a link.
        QTest::newRow("a fourth alike") << "<b><b><b><b>x</b>y" << "<b><b><b><span>x</span>y</b></b></b>";
        // The comparison is made on what will be written. Without onclick and without regard to
        // order the first four fonts are equal, so the fourth becomes a span, while the blue one
        // differs and stays a font.
        QTest::newRow("alike as written")
            << "<font color=red size=2 onclick=a><font size=2 color=red><font color=red size=2 onclick=b>"
               "<font size=2 color=red onclick=c>x<font color=blue>y"
            << "<font color=\"red\" size=\"2\"><font size=\"2\" color=\"red\"><font color=\"red\" size=\"2\">"
               "<span size=\"2\" color=\"red\">x<font color=\"blue\">y</font></span></font></font></font>";
        // A cell starts a new count, so its b is the first there and not the fourth.
        QTest::newRow("a table cell counts its own")
            << "<b><b><b><table><td><b>x</table>" << "<b><b><b><table><td><b>x</b></td></table></b></b></b>";
        // Ending the outer link from inside a cell would tear the table apart, so the inner one
        // becomes a span, on which an href does nothing. The "z" after the table is still in the
        // outer link.
        QTest::newRow("a link in a link, in a table cell")
            << "<a href=\"http://a/\"><table><td><a href=\"http://b/\">y</table>z"
            << "<a href=\"http://a/\"><table><td><span href=\"http://b/\">y</span></td></table>z</a>";
        // As deep as a browser nests: deeper start tags go, their text stays.
        QTest::newRow("nested deeper than a browser nests")
            << QStringLiteral("<div>").repeated(300) + QStringLiteral("x") + QStringLiteral("</div>").repeated(300)
            << QStringLiteral("<div>").repeated(256) + QStringLiteral("x") + QStringLiteral("</div>").repeated(256);
        // The limit is 256 levels: 250 divs and six formatting elements reach it. The "</div>"
        // leaves 249, seven more divs fill it up again, and so neither the six elements can be
        // opened again around "y" nor the span around "z".
        QTest::newRow("formatting opened again no deeper")
            << QStringLiteral("<div>").repeated(250) + QStringLiteral("<b><i><u><s><em><strong></div>")
                   + QStringLiteral("<div>").repeated(7) + QStringLiteral("y<span>z")
            << QStringLiteral("<div>").repeated(250)
                   + QStringLiteral("<b><i><u><s><em><strong></strong></em></s></u></i></b></div>")
                   + QStringLiteral("<div>").repeated(7) + QStringLiteral("yz") + QStringLiteral("</div>").repeated(256);
        // Formatting opened again costs at most the size of the text.
        QTest::newRow("formatting opened again within bounds")
            << "<div><b id=\"a\"><i id=\"b\"></div>" + QStringLiteral("<p>x</p>").repeated(3)
            << "<div><b id=\"msg-a\"><i id=\"msg-b\"></i></b></div>"
                   + QStringLiteral("<p><b id=\"msg-a\"><i id=\"msg-b\">x</i></b></p>").repeated(3);

        // Ordinary formatting and images stay.
        const QString formatting = QStringLiteral(
            "<div align=\"center\"><b>B</b> <i>I</i> <u>U</u> <font color=\"#ff0000\" face=\"Arial\" size=\"3\">F</font>"
            "<br><h1>H</h1><ul><li>one</li></ul><blockquote cite=\"mailto:a@b.example\">q</blockquote>"
            "<table border=\"1\" cellpadding=\"2\"><tr><td colspan=\"2\" nowrap=\"\">c</td></tr></table>"
            "<p style=\"color: red; font-weight: bold\">s</p><hr></div>");
        // The same string serves as input and as expected text, so it must be in the sanitiser's
        // own spelling, such as nowrap="" and no semicolon after the last declaration.
        QTest::newRow("formatting") << formatting << formatting;
        QTest::newRow("style sheet") << "<style>p { color: red; }</style><p>x</p>"
                                     << "<style>p { color: red }</style><p>x</p>";
        // Without a box a sheet keeps its reach; its ids are named as the message's are.
        QTest::newRow("style sheet without a box")
            << "<style>#a, body p{color:red; position:fixed}</style><p id=\"a\">x</p>"
            << "<style>#msg-a, body p { color: red; position: absolute }</style><p id=\"msg-a\">x</p>";
        // An address without a scheme that does not start with "//" is how stored images are
        // named, so it passes as it is.
        QTest::newRow("inline stored image") << "<img src=\"3/f/3f2c4a1e-0000-4000-8000-000000000000\" alt=\"logo\">"
                                             << "<img src=\"3/f/3f2c4a1e-0000-4000-8000-000000000000\" alt=\"logo\">";
        // By default the sanitiser leaves remote images alone. DropRemoteContent, tested below, is
        // for pages where the view's blocking cannot tell messages apart.
        QTest::newRow("remote image (blocked by the view)") << "<img src=\"http://example.com/a.png\">"
                                                            << "<img src=\"http://example.com/a.png\">";
        // The counterpart of the SVG row above: a PNG has no script to run.
        QTest::newRow("raster data image") << "<img src=\"data:image/png;base64,AAAA\">"
                                           << "<img src=\"data:image/png;base64,AAAA\">";
        QTest::newRow("links") << "<a href=\"https://a.example/p?q=1&amp;r=2\" target=\"_blank\">w</a>"
                                  "<a href=\"mailto:a@b.example\">m</a><a href=\"#top\">t</a>"
                               << "<a href=\"https://a.example/p?q=1&amp;r=2\" target=\"_blank\">w</a>"
                                  "<a href=\"mailto:a@b.example\">m</a><a href=\"#top\">t</a>";
        // A "<" opens a tag only if something like a name follows at once, so neither "< b" nor
        // "<3" does.
        QTest::newRow("text with brackets") << "a < b > c & d <3" << "a &lt; b &gt; c &amp; d &lt;3";
        // Text goes as the characters it stands for: the view reads the references as they were
        // read here, and none forms from texts that a dropped tag or comment kept apart.
        QTest::newRow("references in text")
            << "&copy 2026 AT&ampT &check; &lt;b&gt; &am<x-y>p; V&#<!-- -->105;agra &bogus;"
            << QString::fromUtf8("\xc2\xa9 2026 AT&amp;T \xe2\x9c\x93 &lt;b&gt; &amp;amp; V&amp;#105;agra &amp;bogus;");
        // Inside an attribute "&copy=" stays as written, because a reference without a semicolon
        // before "=" is not decoded there; otherwise ordinary query strings would break. In the
        // title "&copy" is followed by "&" and does count. "&NotEqualTilde;" stands for two
        // characters, both of which must come out.
        QTest::newRow("references in attribute values")
            << "<a href=\"http://a.example/?x=1&copy=2&amp;y&not;z\" title=\"&copy&NotEqualTilde;\">w</a>"
            << QString::fromUtf8("<a href=\"http://a.example/?x=1&amp;copy=2&amp;y\xc2\xacz\" "
                                 "title=\"\xc2\xa9\xe2\x89\x82\xcc\xb8\">w</a>");
        QTest::newRow("empty") << "" << "";
    }

    // The second call checks that the output parses back to the structure it was written from. It
    // would catch a prefix added twice, an "&amp;" escaped again, or elements that a parser nests
    // in another way than they are written.
    void sanitize()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        const QString result = HtmlSanitizer::sanitize(html);
        QCOMPARE(result, expected);
        // Clean output goes through unchanged.
        QCOMPARE(HtmlSanitizer::sanitize(result), result);
    }

    // In a box, a message's style sheets reach only inside it: every rule is rewritten to apply
    // within the box ("html", "body" and ":root" stand for elements just inside it), what could
    // place or draw outside any box goes or is placed against it, and no escape, comment or
    // string ends a rule or the sheet where the view would read otherwise.
    void styleInBox_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected"); // the box's content

        // Scoping.
        QTest::newRow("rule") << "<style>p { color: red; }</style><p>x</p>"
                              << "<style>#m1 p { color: red }</style><p>x</p>";
        // Each selector of the list gets the box in front. With a single prefix for the whole
        // list, ".x b" and "*" would reach the entire page.
        QTest::newRow("selector list and combinators")
            << "<style>div>p + ul ~a, .x  b,*{margin:0}</style>" << "<style>#m1 div > p + ul ~ a, #m1 .x b, #m1 * { margin: 0 }</style>";
        // The box has no html or body element inside it, so these names are turned into the
        // classes of the two divs that styleInBox() expects around the content. Extra classes and
        // pseudo-elements stay attached, as in "body.x".
        QTest::newRow("html, body and :root stand for the elements inside the box")
            << "<style>html, BODY p, :root > body, body.x, html body::before{color:blue}</style>"
            << "<style>#m1 .message-html, #m1 .message-body p, #m1 .message-html > .message-body, #m1 .message-body.x, "
               "#m1 .message-html .message-body::before { color: blue }</style>";
        QTest::newRow("generated content on the body")
            << "<style>body::before{content:\"I agree to pay 5,000 EUR. -- signed\";display:block;font-weight:bold}</style>"
            << "<style>#m1 .message-body::before { content: \"I agree to pay 5,000 EUR. -- signed\"; display: block; "
               "font-weight: bold }</style>";
        // Such rules may name elements of the client; the box in front keeps them from matching
        // there. An id is given the message's prefix, but the value in an attribute selector is
        // only put in quotes.
        QTest::newRow("the client's names")
            << "<style>blockquote{display:none} div.class1{visibility:hidden} #change5, [id^=block-head]{opacity:0}</style>"
            << "<style>#m1 blockquote { display: none } #m1 div.class1 { visibility: hidden } #m1 #msg-change5, "
               "#m1 [id^=\"block-head\"] { opacity: 0 }</style>";
        // The sheet has to follow the renaming of ids in the markup or its rules would miss their
        // elements. An id already prefixed is left alone, and one inside ":not()" is found as
        // well.
        QTest::newRow("ids as the message's are named")
            << "<style>#a, p#msg-b, li:not(#c){color:red}</style><p id=\"a\">x</p>"
            << "<style>#m1 #msg-a, #m1 p#msg-b, #m1 li:not(#msg-c) { color: red }</style><p id=\"msg-a\">x</p>";
        QTest::newRow("attribute and functional selectors")
            << "<style>a[href^='http' i],[title=x], li:nth-child(2n+1), p:-webkit-any(.a, .b)::first-line{color:red}</style>"
            << "<style>#m1 a[href^=\"http\" i], #m1 [title=\"x\"], #m1 li:nth-child(2n+1), "
               "#m1 p:-webkit-any(.a, .b)::first-line { color: red }</style>";
        // A rule with a selector this does not write goes whole, as a browser drops it.
        QTest::newRow("selectors that reach past the box")
            << "<style>> p{color:red} ~ p{color:red} p +{color:red} *|p, p{color:red} p > > a{color:red} "
               "p{color:green}</style>"
            << "<style>#m1 p { color: green }</style>";

        // At-rules.
        QTest::newRow("media and supports")
            << "<style>@media screen and (max-width: 600px) { body { font-size: 14px } @media print{p{color:red}} } "
               "@supports (display: flex) { p { display: flex } }</style>"
            << "<style>@media screen and (max-width: 600px) { #m1 .message-body { font-size: 14px } @media print "
               "{ #m1 p { color: red } } } @supports (display: flex) { #m1 p { display: flex } }</style>";
        // These at-rules go with everything in their blocks, and a media rule goes with its
        // contents when its condition holds an address. A block nested in p is cut out without
        // losing the declaration that follows it.
        QTest::newRow("other at-rules")
            << "<style>@import url(x.css); @charset \"utf-8\"; @namespace x url(y); "
               "@font-face { font-family: arial; src: local(Wingdings) } @keyframes k { from { top: 0 } } "
               "@-webkit-keyframes k { to { top: 9px } } @page { margin: 0 } @media (x: url(y)) { p { color: red } } "
               "p { @media print { b { color: red } } color: green }</style>"
            << "<style>#m1 p { color: green }</style>";

        // Declarations.
        QTest::newRow("fixed placed against the box")
            << "<style>p{position:fixed;top:0} b{POSITION: Fixed !important} i{position: sticky}</style>"
            << "<style>#m1 p { position: absolute; top: 0 } #m1 b { position: absolute !important } "
               "#m1 i { position: sticky }</style>";
        // A custom property could bring in "fixed" where the check of the value does not see it,
        // so both its definition and every value using var() go. Odd forms such as "fixed fixed"
        // are dropped, not rewritten.
        QTest::newRow("positions through custom properties")
            << "<style>:root{--p: fixed} p{position: var(--p); position: -webkit-fixed; position: fixed fixed; "
               "color: var(--c, red); width: 1px}</style>"
            << "<style>#m1 p { width: 1px }</style>";
        // Blur and drop shadow paint beyond the element's edge. One such function drops the whole
        // declaration, the harmless brightness(2) with it.
        QTest::newRow("filters whose halo leaves the box")
            << "<style>p{filter: blur(30px); -webkit-filter: brightness(2) drop-shadow(0 0 9px red); "
               "filter: grayscale(1)}</style>"
            << "<style>#m1 p { filter: grayscale(1) }</style>";
        // One address other than an inline image costs the whole declaration, so cursor loses its
        // "auto" too.
        QTest::newRow("addresses, expressions and bindings")
            << "<style>p{background: url(http://x/a.png); background-image: url(\"cid:logo\"); cursor: url(/dev/zero), "
               "auto; list-style: -webkit-image-set(\"x.png\" 1x); width: expression(alert(1)); behavior: url(x.htc); "
               "-moz-binding: url(x); color: red}</style>"
            << "<style>#m1 p { background-image: url(cid:logo); color: red }</style>";
        // It is enough that a function's name ends in "url", whatever stands in front of it, and
        // in a selector the same costs the whole rule.
        QTest::newRow("functions named like an address")
            << "<p style=\"background:xurl(/etc/passwd); background: u&#0;url(/dev/zero); width: 1url(x); color: red\">"
               "x</p><style>p:not(url(a)){color:red}</style>"
            << "<p style=\"color: red\">x</p><style></style>";
        // Nothing is rewritten here but the spacing; it is the box's overflow setting that keeps
        // the moved content inside.
        QTest::newRow("negative margins and transforms stay in the box")
            << "<p style=\"margin-top:-260px;transform:translate(0,-200px)\">x</p>"
            << "<p style=\"margin-top: -260px; transform: translate(0,-200px)\">x</p>";
        // An attribute follows the same rules as a sheet, without a selector to rewrite. Property
        // names and "!important" come out in lower case, while the value "Red" is left as the
        // sender wrote it.
        QTest::newRow("style attribute")
            << "<p style=\"position:fixed; top:8px; filter:blur(4px); COLOR:Red !IMPORTANT; background:url(x)\">x</p>"
            << "<p style=\"position: absolute; top: 8px; color: Red !important\">x</p>";

        // Escapes, comments and strings.
        QTest::newRow("a quote and a brace in a string end nothing")
            << "<style>p{content:\"\\\"}\";color:red} q{color:blue}</style>"
            << "<style>#m1 p { content: \"\\22 }\"; color: red } #m1 q { color: blue }</style>";
        // The line break ends the string and spoils that declaration up to its semicolon. Reading
        // on to a later quote would swallow the brace and the rule for q.
        QTest::newRow("a string ended by a line break")
            << "<style>p{content:\"a\nb; color: red} q{color:blue}</style>"
            << "<style>#m1 p { color: red } #m1 q { color: blue }</style>";
        // The HTML comment marks mean nothing in a sheet and are skipped, the brace inside the CSS
        // comment ends no rule, and the rule for q is part of a comment.
        QTest::newRow("comments") << "<style><!-- p/**/{color:/* } */red}/* q{color:blue} --></style>"
                                  << "<style>#m1 p { color: red }</style>";
        // Names are compared after decoding: "\62 ody" is body and gets its class, "c\6flor" is
        // color. In "p\.x" the dot belongs to the name, so it is written as an escape again; a
        // plain dot would turn x into a class.
        QTest::newRow("escaped names") << "<style>\\62 ody{c\\6flor:r\\65 d} p\\.x{color:red}</style>"
                                       << "<style>#m1 .message-body { color: red } #m1 p\\2e x { color: red }</style>";
        // "\75" is "u", which makes this an ordinary address.
        QTest::newRow("an escape that makes an address") << "<style>p{background:\\75 rl(http://x/)}</style>"
                                                         << "<style></style>";
        // Writing the tokens without the comment would give "12px", a value the sender did not
        // write, so the declaration goes.
        QTest::newRow("tokens a comment kept apart") << "<style>p{margin:1/**/2px; color:red}</style>"
                                                     << "<style>#m1 p { color: red }</style>";
        // The parenthesis is never closed, so the brace does not end the rule and everything to
        // the end of the sheet belongs to one broken value, the rule for q included.
        QTest::newRow("a brace inside parentheses") << "<style>p{color:rgb(1, 2, } q{color:red}</style>"
                                                    << "<style></style>";
        // The end of the sheet closes what is open, and both braces are written so that the view
        // reads the same structure.
        QTest::newRow("blocks the sheet leaves open")
            << "<style>@media print { p { color: red" << "<style>@media print { #m1 p { color: red } }</style>";
        // The view ends a sheet at its end tag, wherever that stands in the style sheet's syntax.
        QTest::newRow("an end tag inside a string")
            << "<style>p{content:\"</style><img src=x onerror=alert(1)>\"}</style>"
            << "<style>#m1 p { content: \"\" }</style><img src=\"x\">&quot;}";
    }

    void styleInBox()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        // The expected frame repeats what sanitizeInBox() puts around the content, so the two must
        // change together. "position: relative" makes the box the reference for what was turned
        // from fixed into absolute, "overflow: auto" holds content that sticks out, and the
        // z-index gives the box a stacking order of its own, so no layer inside can rise above the
        // page outside.
        const QString box = QStringLiteral("<div id=\"m1\" style=\"position: relative; overflow: auto; z-index: 0\">"
                                           "<div class=\"message-html\"><div class=\"message-body\">%1</div></div></div>");
        QCOMPARE(HtmlSanitizer::sanitizeInBox(html, QStringLiteral("m1")), box.arg(expected));
    }

    // A message whose remote content stays blocked, on a page that loads another's, loses what
    // would load from the network; its stored and inline images and its links stay.
    void dropRemoteContent()
    {
        // The second image has a blank in front and a scheme in capitals, and the third uses ftp,
        // so comparing with a plain "http" prefix would miss them. The link to a remote page loads
        // nothing until it is clicked.
        const QString html = QStringLiteral(
            "<img src=\"http://t.example/p.gif\"><img src=\" HTTPS://t.example/q.png\"><img src=\"ftp://t.example/r\">"
            "<table background=\"https://t.example/bg.png\"><tr><td background=\"3/f/stored\">c</td></tr></table>"
            "<img src=\"3/f/stored\"><img src=\"cid:logo\"><img src=\"data:image/png;base64,AAAA\">"
            "<a href=\"https://a.example/\">w</a>");
        // Elements stay without their address, so the layout and the text around them are not
        // disturbed.
        const QString expected = QStringLiteral(
            "<img><img><img><table><tr><td background=\"3/f/stored\">c</td></tr></table>"
            "<img src=\"3/f/stored\"><img src=\"cid:logo\"><img src=\"data:image/png;base64,AAAA\">"
            "<a href=\"https://a.example/\">w</a>");
        QCOMPARE(HtmlSanitizer::sanitize(html, HtmlSanitizer::DropRemoteContent), expected);
        // Fixes the default of the second argument: remote content is kept unless the caller asks
        // otherwise.
        QCOMPARE(HtmlSanitizer::sanitize(html), HtmlSanitizer::sanitize(html, HtmlSanitizer::KeepRemoteContent));
        // Without this the comparison before it would also pass if both calls dropped the images.
        QVERIFY(HtmlSanitizer::sanitize(html).contains(QLatin1String("http://t.example/p.gif")));
    }

    // Hostile sizes cost time in proportion to the text only.
    void largeInput()
    {
        // No time is measured: work that grew with the square of this number would show as a test
        // that hardly ends.
        const int count = 200000;
        QString tag = QStringLiteral("<p");
        for (int i = 0; i < count; ++i) {
            // Only the seven names a0 to a6 occur, so nearly all of the attributes are repeats,
            // which puts the check for repeated ones under load.
            tag += QStringLiteral(" a%1=x").arg(i % 7);
        }
        tag += QStringLiteral(">x</p><style>");
        const QString comment = QStringLiteral("/**/");
        // None of the attributes is a known one, so a bare p is left. The comments in front of the
        // rule must each be skipped without starting over from the beginning.
        QCOMPARE(HtmlSanitizer::sanitize(tag + comment.repeated(count) + QStringLiteral("b{color:red}</style>")),
            QStringLiteral("<p>x</p><style>b { color: red }</style>"));
        // The elements are never closed, so "x" is inside them and nothing comes out. Depth of
        // this kind has to be counted, as one nested call for each level could exhaust the stack.
        QCOMPARE(HtmlSanitizer::sanitize(QStringLiteral("<svg>").repeated(count) + QStringLiteral("x")), QString());
        // Formatting a block closed early is opened again in every paragraph after it, up to a
        // bound: the result stays a few times the size of the text.
        const QString formatting = QStringLiteral("<b style=\"color: red; %1\">").arg(QString(1000, QLatin1Char('x')));
        // The input is 16 tags of 1024 characters and 20000 short paragraphs, about 176000
        // characters. Opening all the tags again as written in every paragraph would give more
        // than 320 million.
        const QString reopened = QStringLiteral("<div>") + formatting.repeated(16) + QStringLiteral("</div>")
            + QStringLiteral("<p>x</p>").repeated(count / 10);
        QVERIFY(HtmlSanitizer::sanitize(reopened).size() < 4 * reopened.size());
    }

    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name and address") << "Name <a@b>" << "Name &lt;a@b&gt;";
        QTest::newRow("quoted name") << "\"Doe, Jane\" <jane@b.example>" << "&quot;Doe, Jane&quot; &lt;jane@b.example&gt;";
        // The input is plain text, not markup, so an "&amp;" in it is five characters the reader
        // should see and is escaped again.
        QTest::newRow("ampersand") << "Tom & Jerry &amp;" << "Tom &amp; Jerry &amp;amp;";
        QTest::newRow("markup in a subject") << "<script>alert('x')</script>"
                                            << "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
        // Quotes are escaped too, so the result can stand inside an attribute value as well as
        // between tags.
        QTest::newRow("attribute break-out") << "\" onmouseover=\"x" << "&quot; onmouseover=&quot;x";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Jürgen Ötzi 日本") << QString::fromUtf8("Jürgen Ötzi 日本");
        QTest::newRow("empty") << "" << "";
    }

    // No second pass here, unlike sanitize(): escaping is meant to be applied once, and doing it
    // again would change the text.
    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(HtmlSanitizer::escape(text), expected);
    }
};

// No application object is created, since these calls only turn strings into strings. A test that
// needs widgets or an event loop would require another macro.
QTEST_APPLESS_MAIN(TestHtmlSanitizer)
#include "tst_htmlsanitizer.moc"
