#include "html/htmlbalancer.h"
#include "html/htmlelements.h"

#include <QtTest>

namespace {
// The balancer's events written back as markup, each start tag with its attributes as they were.
QString balanced(const QString& html)
{
    QString out;
    HtmlBalancer events(html);
    for (HtmlBalancer::Event event = events.next(); event.type != HtmlTokenizer::EndOfText; event = events.next()) {
        const HtmlTokenizer::Token& token = event.token;
        if (event.type == HtmlTokenizer::Text) {
            out += html.mid(token.from, token.to - token.from);
        } else if (event.type == HtmlTokenizer::EndTag) {
            out += QStringLiteral("</%1>").arg(QLatin1String(event.element->name));
        } else {
            out += QStringLiteral("<%1%2>")
                       .arg(QLatin1String(event.element->name),
                           html.mid(token.attributesFrom, token.attributesTo - token.attributesFrom));
        }
    }
    return out;
}

QString nested(const QString& tags, int count)
{
    QString result;
    for (int i = 0; i < count; ++i) {
        result += tags.arg(i);
    }
    return result;
}
} // namespace

// The tree the balancer spells out for what a browser keeps and opens again: the list of active
// formatting elements, links, table cells, and what a browser moves before a table.
class TestHtmlBalancer : public QObject
{
    Q_OBJECT

private slots:
    void balance_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");

        // Of four alike after the last cell begun, the earliest is no longer opened again.
        QTest::newRow("three alike opened again, not four")
            << "<p><b><b><b><b>x</p>y" << "<p><b><b><b><b>x</b></b></b></b></p><b><b><b>y</b></b></b>";
        QTest::newRow("alike whatever the attributes' order")
            << "<p><b id=1 class=a><b class=a id=1><b id=1 class=a><b class=a id=1>x</p>y"
            << "<p><b id=1 class=a><b class=a id=1><b id=1 class=a><b class=a id=1>x</b></b></b></b></p>"
               "<b class=a id=1><b id=1 class=a><b class=a id=1>y</b></b></b>";
        QTest::newRow("other attributes are not alike")
            << "<p><b><b><b><b class=x>x</p>y" << "<p><b><b><b><b class=x>x</b></b></b></b></p><b><b><b><b class=x>y</b></b></b></b>";
        QTest::newRow("one that dropped out is closed by its end tag")
            << "<b class=c><p><b><b><b><b>w</b></b></b></b>x</p>y"
            << "<b class=c><p><b><b><b><b>w</b></b></b></b>x</p>y</b>";
        // A cell begins a list of its own: what was open outside stays outside.
        QTest::newRow("formatting from outside a cell is not opened in it")
            << "<p><b>x</p><table><td>y</td></table>z" << "<p><b>x</b></p><table><td>y</td></table><b>z</b>";
        QTest::newRow("formatting closed early in a cell ends with it")
            << "<table><td><p><b>x</p>y</td><td>z</table>" << "<table><td><p><b>x</b></p><b>y</b></td><td>z</td></table>";
        QTest::newRow("an end tag in a cell closes nothing outside it")
            << "<b><table><td></b>x</table>y" << "<b><table><td>x</td></table>y</b>";
        QTest::newRow("a link in a cell leaves the link outside it open")
            << "<a href=x><table><td><a href=y>z</table>w" << "<a href=x><table><td><a href=y>z</a></td></table>w</a>";
        // However much formatting is open, a link start tag ends the link before it.
        QTest::newRow("a link ends the link before it")
            << "<a href=x>" + nested("<b class=%1>", 20) + "w<a href=y>z"
            << "<a href=x>" + nested("<b class=%1>", 20) + "w" + nested("</b>", 20) + "</a>" + nested("<b class=%1>", 20)
                   + "<a href=y>z</a>" + nested("</b>", 20);
        // Formatting ended inside a heading ends with it; a heading start tag read after their end
        // tags ends the heading below as well.
        QTest::newRow("a heading ends the heading its formatting ended with")
            << "<h1><font><h1></font><h1>x" << "<h1><font><h1></h1></font></h1><h1>x</h1>";
        QTest::newRow("and every heading below")
            << "<h1><b><h2></b><i><h3></i><h4>x" << "<h1><b><h2><i><h3></h3></i></h2></b></h1><h4>x</h4>";
        QTest::newRow("a heading opened again after a link")
            << "<h2><font><h3></font><a href=x><h1>b</a>c"
            << "<h2><font><h3><a href=x><h1>b</h1></a></h3></font></h2><h1>c</h1>";
        // What a browser moves before a table is written there, in a block of its own that ends no
        // list item or heading outside it; blanks stay.
        QTest::newRow("text outside the cells")
            << "<table><tr><td>a</td></tr>b<tr><td>c</td></tr> </table>"
            << "<section>b</section><table><tr><td>a</td></tr><tr><td>c</td></tr> </table>";
        QTest::newRow("formatting outside the cells")
            << "<b>x<table><i>y</i><td>a</table>z" << "<b>x<section><i>y</i></section><table><td>a</td></table>z</b>";
        QTest::newRow("a list item outside the cells")
            << "<ul><li>a<table><li>b</table>c</ul>" << "<ul><li>a<section><li>b</li></section><table></table>c</li></ul>";
        // A ruby around a table is in scope in the block written before it, where the table bounds
        // nothing: ruby text there ends a list item or definition, ruby text in a cell does not.
        QTest::newRow("ruby text outside the cells, in a ruby")
            << "<ruby>a<table><li><rt>b</table>c"
            << "<ruby>a<section><li></li><rt>b</rt></section><table></table>c</ruby>";
        QTest::newRow("ruby text in a cell, in a ruby")
            << "<ruby><table><td><dd><rp>x" << "<ruby><table><td><dd><rp>x</rp></dd></td></table></ruby>";
        QTest::newRow("tables in tables")
            << "<table><td><table>x<td>y</table>z</table>w"
            << "<table><td><section>x</section><table><td>y</td></table>z</td></table>w";
    }

    void balance()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(balanced(html), expected);
        // Balanced markup comes back as it is.
        QCOMPARE(balanced(expected), expected);
    }
};

QTEST_APPLESS_MAIN(TestHtmlBalancer)
#include "tst_htmlbalancer.moc"
