/*
 * Checks address parsing, address validation, sender names, dot removal, escaping, link wrapping
 * and message ids by calling free functions and matching two patterns. Qt Test runs a slot once
 * for every row of the function with the same name plus _data, and QFETCH reads the columns of
 * that row by name, so column names and types must agree in both places. The tests share no state
 * and need no display.
 */
#include "share/serviceconstants.h"
#include "utils.h"

#include <QRegExp>
#include <QSet>
#include <QtTest>

// Address strings and the small text helpers shared by the windows and the data store.
class TestAddressUtils : public QObject
{
    Q_OBJECT

private:
    static QString service(const char* local) { return QLatin1String(local) + '@' + BrevantMail::kServiceMailDomain; }

private slots:
    void emailAndAlias_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("alias");
        QTest::newRow("plain alias") << "John Doe <john@x.org>"
                                     << "john@x.org"
                                     << "John Doe";
        QTest::newRow("quoted alias") << "\"Doe, John\" <john@x.org>"
                                      << "john@x.org"
                                      << "\"Doe, John\"";
        QTest::newRow("bare address") << "john.doe+tag@mail.x.org"
                                      << "john.doe+tag@mail.x.org"
                                      << "";
        QTest::newRow("no address") << "John Doe"
                                    << ""
                                    << "";
        // The first address found wins, even inside the display name. Both addresses are cut from
        // the alias, which leaves only the empty quotes.
        QTest::newRow("address in display name") << "\"a@b.org\" <c@d.org>"
                                                 << "a@b.org"
                                                 << "\"\"";
        // Both addresses are cut out, but only the angle brackets at the end go too: "Ann <>, Bob
        // <>" becomes "Ann <>, Bob".
        QTest::newRow("comma-separated list") << "Ann <ann@x.org>, Bob  <bob@y.org>"
                                              << "ann@x.org"
                                              << "Ann <>, Bob";
        QTest::newRow("white space collapsed") << "  Ann \t Lee   <ann@x.org>"
                                               << "ann@x.org"
                                               << "Ann Lee";
        // A domain without a dot is not taken as an address, and without an address the alias is
        // empty too.
        QTest::newRow("single-label domain") << "root@localhost"
                                             << ""
                                             << "";
    }
    void emailAndAlias()
    {
        QFETCH(QString, text);
        QFETCH(QString, email);
        QFETCH(QString, alias);
        QCOMPARE(getEmailFromAddressString(text), email);
        QCOMPARE(getAliasFromAddressString(text), alias);
    }

    // The validators accept an input only when it matches as a whole.
    void validators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("withAlias");
        QTest::newRow("alias and address") << "Name <a@b.c>" << false << true;
        // The address part needs a blank in front of it; the blank alone is enough, as the empty
        // alias row shows.
        QTest::newRow("no blank before <") << "Name<a@b.c>" << false << false;
        QTest::newRow("quoted alias") << "\"N, A\" <a@b.c>" << false << true;
        QTest::newRow("empty alias") << " <a@b.c>" << false << true;
        QTest::newRow("stray quote in alias") << "N\"A <a@b.c>" << false << false;
        QTest::newRow("escaped quote and backslash in quoted alias") << "\"N \\\"A\\\" \\\\ B\" <a@b.c>" << false << true;
        // The two patterns exclude each other in these rows: a bare address fails the one that
        // wants an alias.
        QTest::newRow("bare address") << "a.b@c-d.e" << true << false;
        QTest::newRow("leading dot") << ".a@b.c" << false << false;
        QTest::newRow("double dot") << "a..b@c.d" << false << false;
        QTest::newRow("label ends with hyphen") << "a@b-.c" << false << false;
        QTest::newRow("special characters") << "!#$%&'*+/=?^_`{|}~-@b.c" << true << false;
    }
    void validators()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QFETCH(bool, withAlias);
        QCOMPARE(QRegExp(QLatin1String(regexEmail)).exactMatch(text), email);
        QCOMPARE(QRegExp(QLatin1String(regexEmailWithAlias)).exactMatch(text), withAlias);
    }

    void composeSenderName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both names") << "Ann"
                                    << "Lee"
                                    << "Ann Lee<a@b.c>";
        // The names are joined with a blank even if one is empty, so the blank stays: "Ann " or "
        // Lee". Only when both are missing do the blank and the angle brackets go.
        QTest::newRow("first only") << "Ann"
                                    << ""
                                    << "Ann <a@b.c>";
        QTest::newRow("last only") << ""
                                   << "Lee"
                                   << " Lee<a@b.c>";
        QTest::newRow("no names") << ""
                                  << ""
                                  << "a@b.c";
    }
    void composeSenderName()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, expected);
        // The slot hides the global function of the same name, so the call needs the leading ::.
        QCOMPARE(::composeSenderName(QStringLiteral("a@b.c"), first, last), expected);
    }

    void withoutDots_data()
    {
        using namespace BrevantMail;
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        const QString web = QLatin1String(kDotlessWebMailDomain);
        QTest::newRow("web mail") << "j.o.hn@" + web << "john@" + web;
        QTest::newRow("service") << service("a.b") << service("ab");
        // A sub-domain of the service is treated like the service itself; a sub-domain of the web
        // mail domain is left alone.
        QTest::newRow("service sub-domain")
            << QStringLiteral("a.b@x.") + kServiceMailDomain << QStringLiteral("ab@x.") + kServiceMailDomain;
        QTest::newRow("second domain") << QStringLiteral("a.b@") + kServiceSecondMailDomain
                                       << QStringLiteral("ab@") + kServiceSecondMailDomain;
        QTest::newRow("web mail sub-domain") << "a.b@x." + web << "a.b@x." + web;
        QTest::newRow("other domain") << "a.b@other.org"
                                      << "a.b@other.org";
        // The domain is compared with its letter case, so in capitals it is an unknown domain and
        // the dots stay.
        QTest::newRow("letter case differs") << "a.b@" + web.toUpper() << "a.b@" + web.toUpper();
        QTest::newRow("no local part") << "@" + web << "@" + web;
    }
    void withoutDots()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(emailAddressWithoutDots(address), expected);
    }

    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("underscore and percent") << "50%_off"
                                                << "50\\%\\_off";
        QTest::newRow("backslash") << "C:\\temp"
                                   << "C:\\\\temp";
        // One backslash and an underscore become three backslashes and an underscore: the
        // backslash is doubled and the underscore gets its own. Escaping the underscore first
        // would double the added backslash too and give four.
        QTest::newRow("backslash before underscore") << "a\\_b"
                                                     << "a\\\\\\_b";
        QTest::newRow("nothing to escape") << "plain"
                                           << "plain";
    }
    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::escape(text), expected);
    }

    void wrapUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("http url") << "see http://x.org/a?b=1 now"
                                  << "see <a href=\"http://x.org/a?b=1\">http://x.org/a?b=1</a> now";
        // The href repeats the text as typed; no scheme is put in front.
        QTest::newRow("www") << "www.x.org"
                             << "<a href=\"www.x.org\">www.x.org</a>";
        QTest::newRow("no url") << "just words"
                                << "just words";
    }
    void wrapUrls()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        wrapUrlsWithAnchor(&text);
        QCOMPARE(text, expected);
        // A null pointer must be ignored; the check is that the call returns.
        wrapUrlsWithAnchor(nullptr);
    }

    void messageIds()
    {
        QSet<QString> seen;
        const QString suffix = QStringLiteral("@") + BrevantMail::kServiceMailDomain;
        for (int i = 0; i < 20; ++i) {
            const QString id = generateMessageId();
            QCOMPARE(id.size(), 36 + suffix.size());
            QVERIFY(id.endsWith(suffix));
            seen.insert(id);
        }
        // The set drops duplicates, so 20 entries mean 20 different ids.
        QCOMPARE(seen.size(), 20);
    }

    void setOkFlag()
    {
        setOk(nullptr, false);
        // Starts as false, so the true below can only come from setOk().
        bool ok = false;
        setOk(&ok, true);
        QVERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestAddressUtils)
#include "tst_addressutils.moc"
