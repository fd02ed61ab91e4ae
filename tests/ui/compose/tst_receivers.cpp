/*
 * Checks how the recipient lines of a message are taken apart, stored and sorted for sending. The
 * table-driven cases follow the path of a typed line: it is split into entries, the entries become
 * address rows and are written back as a line, the lines are grouped into member, outside and
 * failed recipients, and the groups are split into the messages to send. The test class has no
 * fields, so no case depends on what another one left behind.
 */
#include "ui/compose/receivers.h"

#include <QtTest>

namespace {

// Compares the end of the text with case taken into account, so an address counts as a member only
// when its domain is written in lower case as here. The cases hand this function to
// Receivers::group() as its membership test.
bool isMember(const QString& address)
{
    return address.endsWith(QLatin1String("@brevant.example"));
}

// Flattens entries to "text:type" and sorts them, so a comparison does not depend on the order
// inside a group. In the expected lists type 0 is To, 1 is Cc and 2 is Bcc; the lists have to be
// written in sorted order themselves.
QStringList sorted(const Receivers::Entries& entries)
{
    QStringList list;
    for (const Receivers::Entry& entry : entries) {
        list << entry.text + QLatin1Char(':') + QString::number(entry.type);
    }
    list.sort();
    return list;
}

} // namespace

class TestReceivers : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("comma and blank") << "a@b.org, c@d.org" << QStringList { "a@b.org", "c@d.org" };
        QTest::newRow("comma alone") << "a@b.org,c@d.org" << QStringList { "a@b.org", "c@d.org" };
        QTest::newRow("comma and tab") << "a@b.org,\tc@d.org" << QStringList { "a@b.org", "c@d.org" };
        // The commas cut this text into five segments, three of them empty; the empty ones must
        // not become entries.
        QTest::newRow("empty segments") << ",a@b.org,, c@d.org," << QStringList { "a@b.org", "c@d.org" };
        QTest::newRow("quoted name with comma and blank")
            << "\"Doe, John\" <j@d.org>, a@b.org" << QStringList { "\"Doe, John\" <j@d.org>", "a@b.org" };
        QTest::newRow("quoted name with comma alone")
            << "\"Doe,John\" <j@d.org>" << QStringList { "\"Doe,John\" <j@d.org>" };
        QTest::newRow("comma inside a comment or brackets")
            << "Ann (x, y) <a@b.org>, <c@d.org, e@f.org>"
            << QStringList { "Ann (x, y) <a@b.org>", "<c@d.org, e@f.org>" };
        QTest::newRow("unquoted name with comma and blank")
            << "Doe, John <j@d.org>, a@b.org" << QStringList { "Doe, John <j@d.org>", "a@b.org" };
        QTest::newRow("unquoted name with comma alone") << "Doe,John <j@d.org>" << QStringList { "Doe,John <j@d.org>" };
        QTest::newRow("word before a bare address: two entries")
            << "Bob, ann@x.org" << QStringList { "Bob", "ann@x.org" };
        QTest::newRow("tail without address") << "a@b.org, just words" << QStringList { "a@b.org", "just words" };
        QTest::newRow("white space around entries dropped, inside kept")
            << "  Ann   Lee <a@b.org> ,c@d.org" << QStringList { "Ann   Lee <a@b.org>", "c@d.org" };
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QCOMPARE(Receivers::parseAddressString(text), entries);
    }

    void keptAsTyped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("rows"); // address|alias
        QTest::addColumn<QString>("reopened"); // the line the rows give back; empty: as typed
        const QString asTyped;
        QTest::newRow("addresses") << "Ann <ann@example.org>, bob@example.org"
                                   << QStringList { "ann@example.org|Ann", "bob@example.org|" } << asTyped;
        // Text that gives no usable address goes into the alias and leaves the address empty, so
        // an unfinished entry survives being stored.
        QTest::newRow("a name still without its address")
            << "Ann <ann@example.org>, bob" << QStringList { "ann@example.org|Ann", "|bob" } << asTyped;
        QTest::newRow("an address being typed") << "bob@exa" << QStringList { "|bob@exa" } << asTyped;
        QTest::newRow("a name of two words") << "Bob Smith" << QStringList { "|Bob Smith" } << asTyped;
        QTest::newRow("letters the client cannot send to")
            << "jörg@bücher.example" << QStringList { "|jörg@bücher.example" } << asTyped;
        // Holds a usable address inside: still not one, nor is a part of it taken for one.
        QTest::newRow("an address with a letter the client cannot send to")
            << "jörg@buecher.example" << QStringList { "|jörg@buecher.example" } << asTyped;
        QTest::newRow("a name and an address without brackets")
            << "Ann ann@example.org" << QStringList { "|Ann ann@example.org" } << asTyped;
        QTest::newRow("a quoted name with a comma")
            << "\"Doe, John\" <j@d.org>" << QStringList { "j@d.org|Doe, John" } << asTyped;
        // Written back quoted (a name holding a comma): the same entry.
        QTest::newRow("a name with a comma and a blank")
            << "Doe, John <j@d.org>" << QStringList { "j@d.org|Doe, John" } << "\"Doe, John\" <j@d.org>";
        QTest::newRow("a name with a comma alone")
            << "Doe,John <j@d.org>" << QStringList { "j@d.org|Doe,John" } << "\"Doe,John\" <j@d.org>";
        QTest::newRow("a word before a bare address") << "Bob, ann@x.org" << QStringList { "|Bob", "ann@x.org|" }
                                                     << asTyped;
        QTest::newRow("a quoted name that is an address")
            << "\"ann@old.example\" <ann@new.example>" << QStringList { "ann@new.example|ann@old.example" } << asTyped;
        QTest::newRow("a quoted name with brackets, quotes and a backslash")
            << "\"a<b>@c \\\"x\\\" \\\\\" <d@example.org>" << QStringList { "d@example.org|a<b>@c \"x\" \\" }
            << asTyped;
        QTest::newRow("blanks inside quotes")
            << "\"Ann   Lee\" <a@b.org>" << QStringList { "a@b.org|Ann   Lee" } << asTyped;
        // Written back quoted (a name holding "@"): the same entry.
        QTest::newRow("an unquoted name that looks like an address")
            << "bob@x.example <carol@example.org>" << QStringList { "carol@example.org|bob@x.example" }
            << "\"bob@x.example\" <carol@example.org>";
        // The text in parentheses ends up as the alias, and the line is given back in the angle
        // bracket form, which is why it differs from what was typed.
        QTest::newRow("a comment naming a bare address")
            << "ann@example.org (Ann)" << QStringList { "ann@example.org|Ann" } << "Ann <ann@example.org>";
    }

    // What is typed is kept as rows whose address is the one in the angle brackets, or empty, and
    // the rows give back the line: as typed, or written where the name needs quotes.
    void keptAsTyped()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, rows);
        QFETCH(QString, reopened);
        if (reopened.isEmpty()) {
            reopened = line;
        }
        QList<Address> stored;
        QStringList shown;
        for (const QString& entry : Receivers::parseAddressString(line)) {
            // The id 7 and the type Cc are arbitrary; they only have to come back unchanged from
            // each row below.
            stored << Receivers::row(entry, 7, Address::Cc);
            shown << stored.last().address() + QLatin1Char('|') + stored.last().alias();
            // Null and empty are different states of a QString: a row without an address must hold
            // an empty string, not a null one.
            QVERIFY(!stored.last().address().isNull());
            QCOMPARE(stored.last().emailId(), 7);
            QCOMPARE(stored.last().type(), Address::Cc);
        }
        QCOMPARE(shown, rows);
        QString to;
        QString cc;
        QString bcc;
        // Every row was stored as Cc, so the whole text has to come back in that line and the
        // other two must stay empty.
        Receivers::lines(stored, &to, &cc, &bcc);
        QCOMPARE(cc, reopened);
        QVERIFY(to.isEmpty() && bcc.isEmpty());
    }

    void group_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("inNetwork");
        QTest::addColumn<QStringList>("outOfNetwork");
        QTest::addColumn<QStringList>("wrong");
        QTest::newRow("member in To and Cc, both kept")
            << "m@brevant.example, o@x.org" << "m@brevant.example" << QStringList()
            << QStringList { "m@brevant.example:0", "m@brevant.example:1" } << QStringList { "o@x.org:0" }
            << QStringList();
        // The failed list holds the bare address while the typed entry has a name around it; the
        // entry still has to land in "wrong", with its full text.
        QTest::newRow("failed by bare address")
            << "Mia <m@brevant.example>, n@brevant.example" << "" << QStringList { "m@brevant.example" }
            << QStringList { "n@brevant.example:0" } << QStringList()
            << QStringList { "Mia <m@brevant.example>:0" };
        // "M@" and "m@" differ in case, so the failed address does not match and the entry stays
        // among the members.
        QTest::newRow("failed compared exactly")
            << "M@brevant.example" << "" << QStringList { "m@brevant.example" }
            << QStringList { "M@brevant.example:0" } << QStringList() << QStringList();
    }

    void group()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, inNetwork);
        QFETCH(QStringList, outOfNetwork);
        QFETCH(QStringList, wrong);
        const Receivers receivers = Receivers::group(to, cc, QStringLiteral("bcc@x.org"), failed, isMember);
        QCOMPARE(sorted(receivers.inNetwork), inNetwork);
        // The Bcc recipient is the same in each row, so it is added here instead of in the table.
        // Sorting again is needed because sorted() returns its list in order.
        outOfNetwork << QStringLiteral("bcc@x.org:2");
        outOfNetwork.sort();
        QCOMPARE(sorted(receivers.outOfNetwork), outOfNetwork);
        QCOMPARE(sorted(receivers.wrong), wrong);
        // No entry may be lost or counted twice. In the first row this is 2 members, 2 outside
        // with the added Bcc, and 0 wrong: 4 in all.
        QCOMPARE(receivers.getAllReceivers().size(), inNetwork.size() + outOfNetwork.size() + wrong.size());
    }

    void split_data()
    {
        QTest::addColumn<bool>("hipaa");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("messages");
        // Members m and n, outside o; "+" marks the message that carries the keys.
        QTest::newRow("pro, all keyed") << false << QStringList() << QStringList { "+m,n", "o" };
        // Without hipaa, a member lacking a key shares the message without keys with the outside
        // recipient; with hipaa, two rows further down, that member gets a separate message.
        QTest::newRow("pro, n without key") << false << QStringList { "n@brevant.example" }
                                            << QStringList { "+m", "n,o" };
        QTest::newRow("hipaa, all keyed") << true << QStringList() << QStringList { "+m,n", "o" };
        QTest::newRow("hipaa, n without key") << true << QStringList { "n@brevant.example" }
                                              << QStringList { "+m", "o", "n" };
        // With no keyed member left there is no "+" message at all, and the outside recipient
        // comes first.
        QTest::newRow("hipaa, nobody keyed")
            << true << QStringList { "m@brevant.example", "n@brevant.example" } << QStringList { "o", "m,n" };
    }

    void split()
    {
        QFETCH(bool, hipaa);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, messages);
        const Receivers receivers = Receivers::group(
            QStringLiteral("m@brevant.example, o@x.org"), QStringLiteral("n@brevant.example"), QString(), failed,
            isMember);
        QStringList result;
        for (const Receivers::Group& group : receivers.split(hipaa)) {
            QStringList names;
            for (const Receivers::Entry& entry : group.receivers) {
                // The first letter is enough to tell the recipients m, n and o apart.
                names << entry.text.left(1);
            }
            // Order inside one message does not matter, so it is sorted away; the order of the
            // messages themselves is compared as split() returns it.
            names.sort();
            result << (group.withKeys ? QStringLiteral("+") : QString()) + names.join(QLatin1Char(','));
        }
        QCOMPARE(result, messages);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TestReceivers)
#include "tst_receivers.moc"
