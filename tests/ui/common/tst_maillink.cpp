/*
 * Feeds links to MailLink::fromUrl, one table row at a time, and compares the five strings it
 * returns with the expected ones. The rows cover joined recipients, percent-decoding, line breaks
 * and ignored fields; a link of another scheme yields five empty strings.
 */
#include "ui/common/maillink.h"

#include <QUrl>
#include <QtTest>

// Reading a mail link: the link's fields as a letter takes them; no field becomes a header of
// its own, and no line break reaches an address or the subject.
class TestMailLink : public QObject
{
    Q_OBJECT

private slots:
    void fromUrl_data()
    {
        QTest::addColumn<QString>("url");
        // To, Cc, Bcc, subject and body, "|"-separated.
        QTest::addColumn<QStringList>("letter");
        QTest::newRow("address alone") << "mailto:bob@x.example" << QStringList { "bob@x.example", "", "", "", "" };
        QTest::newRow("two addresses, blanks around") << "mailto:bob@x.example,%20ann@x.example%20"
                                                      << QStringList { "bob@x.example, ann@x.example", "", "", "", "" };
        // The address before the question mark comes first and the "to" field is joined to it.
        // Lists are rewritten with ", " between addresses, so the bare comma in "cc" gains a
        // blank.
        QTest::newRow("every field") << "mailto:bob@x.example?subject=Meeting&body=See%20you%20at%2010"
                                        "&cc=carl@x.example,dan@x.example&bcc=eve@x.example&to=fay@x.example"
                                     << QStringList { "bob@x.example, fay@x.example", "carl@x.example, dan@x.example",
                                            "eve@x.example", "Meeting", "See you at 10" };
        QTest::newRow("names of fields in any case")
            << "mailto:?SUBJECT=Hi&To=bob@x.example&Body=x" << QStringList { "bob@x.example", "", "", "Hi", "x" };
        QTest::newRow("UTF-8") << "mailto:J%C3%B6rg%20%3Cj%C3%B6rg@b%C3%BCcher.example%3E?subject=Gr%C3%BC%C3%9Fe"
                               << QStringList { "Jörg <jörg@bücher.example>", "", "", "Grüße", "" };
        // The query has to be split at "&" and "=" before it is decoded; decoding first would cut
        // this subject down to "a".
        QTest::newRow("encoded delimiters stay in their value")
            << "mailto:bob@x.example?subject=a%26b%3Dc%3Fd&body=1%2C2"
            << QStringList { "bob@x.example", "", "", "a&b=c?d", "1,2" };
        QTest::newRow("a plus is a plus")
            << "mailto:bob+news@x.example?subject=1+1" << QStringList { "bob+news@x.example", "", "", "1+1", "" };
        // CR LF, a lone CR, a lone LF and U+2028 each become one "\n", the NUL is dropped and the
        // tab stays. CR CR LF counts as a lone CR and a pair, hence two breaks.
        QTest::newRow("line breaks of the body kept")
            << "mailto:bob@x.example?body=one%0D%0Atwo%0Athree%0Dfour%00five%09tab%E2%80%A8six%0D%0D%0Aseven"
            << QStringList { "bob@x.example", "", "", "", "one\ntwo\nthree\nfourfive\ttab\nsix\n\nseven" };
        // Here each break character turns into a blank of its own, so CR LF leaves two. U+0085 and
        // U+2029 count as breaks too.
        QTest::newRow("no header from a line break in the subject")
            << "mailto:bob@x.example?subject=Hi%0D%0ABcc:%20mallory@evil.example%C2%85x%E2%80%A9y"
            << QStringList { "bob@x.example", "", "", "Hi  Bcc: mallory@evil.example x y", "" };
        QTest::newRow("no header from a line break in an address")
            << "mailto:bob@x.example%0D%0ABcc:mallory@evil.example?cc=carl@x.example%0ASubject:x"
            << QStringList { "bob@x.example  Bcc:mallory@evil.example", "carl@x.example Subject:x", "", "", "" };
        QTest::newRow("other fields left out")
            << "mailto:bob@x.example?from=mallory@evil.example&X-Priority=1&In-Reply-To=%3Ca@b%3E&keywords=k"
               "&subject=Hi&novalue&=x"
            << QStringList { "bob@x.example", "", "", "Hi", "" };
        // Repeated recipients add up, but a repeated subject or body keeps its first value.
        QTest::newRow("the first subject and body") << "mailto:bob@x.example?subject=one&subject=two&body=a&body=b"
                                                    << QStringList { "bob@x.example", "", "", "one", "a" };
        QTest::newRow("fragment left out")
            << "mailto:bob@x.example?subject=Hi#part" << QStringList { "bob@x.example", "", "", "Hi", "" };
        QTest::newRow("another scheme") << "https://x.example/?subject=Hi" << QStringList { "", "", "", "", "" };
    }

    void fromUrl()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, letter);
        const MailLink link = MailLink::fromUrl(QUrl(url));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QStringList { link.to, link.cc, link.bcc, link.subject, link.body }), letter);
    }
};

QTEST_MAIN(TestMailLink)
#include "tst_maillink.moc"
