/*
 * Checks the decoder of character references in two ways: chosen texts with their expected
 * results, and every name of the HTML table against two independent readers. The chosen rows run
 * through decode(), once per row, in text or attribute context. everyName() takes the table from
 * Python, decodes each name, then loads all of them into one web page and compares what the engine
 * shows. It needs /usr/bin/python3 and Qt WebKit to run.
 */
#include "html/htmlreferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWebFrame>
#include <QWebPage>
#include <QtTest>

namespace {
QString decode(const QString& text, HtmlReferences::Context context)
{
    return HtmlReferences::decode(text.constData(), text.size(), context);
}

// Lets expected results be written as code points. One above 0xFFFF, such as 0x1d504, becomes a
// surrogate pair in the string.
QString fromUcs4(std::initializer_list<uint> codes)
{
    const std::vector<uint> list(codes);
    return QString::fromUcs4(list.data(), int(list.size()));
}
} // namespace

// Character references as the HTML standard reads them, and as the message view reads them.
class TestHtmlReferences : public QObject
{
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("attribute");
        QTest::addColumn<QString>("decoded");

        // Both "amp" and "AMP" are names, while the mixed spellings are not and stay as written.
        QTest::newRow("names are case-sensitive") << "&amp;&AMP;&Amp;&aMp;" << false << "&&&Amp;&aMp;";
        QTest::newRow("legacy names need no ;")
            << "&amp &ampx &copy2026 &lt3 &nbsp" << false
            << fromUcs4({ '&', ' ', '&', 'x', ' ', 0xa9, '2', '0', '2', '6', ' ', '<', '3', ' ', 0xa0 });
        QTest::newRow("others need it") << "&check &check; &rsqb;" << false
                                        << fromUcs4({ '&', 'c', 'h', 'e', 'c', 'k', ' ', 0x2713, ' ', ']' });
        // "&notit;" matches only the legacy "not", leaving "it;" as text. "&notinx;" falls back to
        // it as well, because "notin" counts only with its semicolon.
        QTest::newRow("the longest name that matches")
            << "&notit; &notin; &notinx;" << false
            << fromUcs4({ 0xac, 'i', 't', ';', ' ', 0x2209, ' ', 0xac, 'i', 'n', 'x', ';' });
        QTest::newRow("two characters, and beyond the first plane")
            << "&NotEqualTilde;&fjlig;&Afr;" << false << fromUcs4({ 0x2242, 0x338, 'f', 'j', 0x1d504 });
        // With one more letter the name no longer matches, and no shorter legacy name begins it,
        // so the whole text stays.
        QTest::newRow("the longest name, and one letter more")
            << "&CounterClockwiseContourIntegral;&CounterClockwiseContourIntegralx;" << false
            << fromUcs4({ 0x2233 }) + "&CounterClockwiseContourIntegralx;";
        QTest::newRow("no reference") << "& &; &bogus; &# &#; &#x; &#xg; &1; &" << false
                                      << "& &; &bogus; &# &#; &#x; &#xg; &1; &";
        // The semicolon may be missing and the x may be of either case. Zero, a surrogate, 1114112
        // (one past the last code point, 0x10FFFF) and a number too long for an integer each give
        // U+FFFD.
        QTest::newRow("numbers") << "&#233;&#xE9&#X1F600;&#0;&#xD800;&#1114112;&#99999999999999999999;" << false
                                 << fromUcs4({ 0xe9, 0xe9, 0x1f600, 0xfffd, 0xfffd, 0xfffd, 0xfffd });
        // 128 becomes the euro sign U+20AC, while 129 and 0x9D have no Windows-1252 character and
        // keep their value.
        QTest::newRow("0x80-0x9F as Windows-1252, five unassigned kept")
            << "&#128;&#x92;&#159;&#129;&#x9D;" << false << fromUcs4({ 0x20ac, 0x2019, 0x178, 0x81, 0x9d });
        // A query string keeps its parameters: a legacy name without ";" before "=" or a letter or
        // digit is text in an attribute value, and in text a reference.
        QTest::newRow("legacy name before = in text")
            << "?a=1&copy=2&notx" << false << fromUcs4({ '?', 'a', '=', '1', 0xa9, '=', '2', 0xac, 'x' });
        // "&copy=" and "&notx" stay text because of the character after the name. "&not " is
        // decoded since a blank follows, and "&not;" since the semicolon settles it.
        QTest::newRow("legacy name before = in an attribute")
            << "?a=1&copy=2&notx&not z&not;x" << true
            << fromUcs4({ '?', 'a', '=', '1', '&', 'c', 'o', 'p', 'y', '=', '2', '&', 'n', 'o', 't', 'x', 0xac, ' ',
                   'z', 0xac, 'x' });
        // "&lt" stands at the end, where no "=", letter or digit follows, so it is a reference
        // even in an attribute.
        QTest::newRow("other references in an attribute") << "&amp;&check;&#x41;&lt" << true << "&\u2713A<";
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(bool, attribute);
        QFETCH(QString, decoded);
        // The leading "::" picks the helper above; without it the name would mean this slot, which
        // takes no arguments.
        QCOMPARE(::decode(text, attribute ? HtmlReferences::InAttribute : HtmlReferences::InText), decoded);
    }

    // Every name of the standard's table (Python's copy of it), with ";" and, for the legacy ones,
    // without: read as that table says and as the message view's engine reads it in text.
    void everyName()
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import html.entities, json; print(json.dumps(html.entities.html5))") });
        QVERIFY2(python.waitForFinished(60000) && python.exitCode() == 0, "Python's html.entities");
        const QJsonObject table = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        // A fixed count keeps an empty or cut-off table from passing, as the loop below would then
        // check little or nothing.
        QCOMPARE(table.size(), 2231);

        // "|" after each: a legacy name must not take what follows.
        QString page;
        QStringList expected;
        for (auto entry = table.begin(); entry != table.end(); ++entry) {
            // The keys hold their semicolon where they have one, so "amp;" and "amp" are separate
            // entries and become "&amp;|" and "&amp|".
            const QString reference = QLatin1Char('&') + entry.key() + QLatin1Char('|');
            const QString value = entry.value().toString() + QLatin1Char('|');
            QCOMPARE(::decode(reference, HtmlReferences::InText), value);
            // One div per name, in the table's order, so the nth div belongs to the nth expected
            // value. A single page also saves loading one for each name.
            page += QStringLiteral("<div>") + reference + QStringLiteral("</div>");
            expected << value;
        }
        QWebPage view;
        view.mainFrame()->setHtml(page);
        const QVariantList shown
            = view.mainFrame()
                  ->evaluateJavaScript(QStringLiteral("Array.prototype.map.call(document.getElementsByTagName('div'), "
                                                      "function (d) { return d.textContent; })"))
                  .toList();
        // Compared before the loop, so that a failed script, which gives an empty list, is an
        // error and the indexes below stay in range.
        QCOMPARE(shown.size(), expected.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown.at(i).toString(), expected.at(i));
        }
    }
};

// QWebPage needs a full application object, so the variant without one would not do here.
QTEST_MAIN(TestHtmlReferences)
#include "tst_htmlreferences.moc"
