/*
 * Checks the recipient reader against Python's email.utils on two static tables of lines, and
 * against literal expectations elsewhere. One Python process, run before the tests, reads the
 * lines of both tables, and its answers are kept in a hash keyed by the line, so the comparing
 * tests only look theirs up. Both readings are brought to the same "name|address" strings to
 * compare as plain lists. Lines with a stated difference carry their own expected reading and do
 * not consult Python. Positions, single entries and stored entries are checked without the
 * interpreter.
 */
#include "share/tools/recipientreader.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

// A fixed absolute path: the existence checks and the start of the process all use it, so an
// interpreter found through PATH plays no part.
const char kPython[] = "/usr/bin/python3";

// Python's email.utils.getaddresses, strict where the interpreter has that mode: for each line of
// the JSON list on standard input, its (name, address) pairs.
const char kReference[] = "import email.utils, json, sys\n"
                          "result = []\n"
                          "for line in json.load(sys.stdin):\n"
                          "    try:\n"
                          "        pairs = email.utils.getaddresses([line], strict=True)\n"
                          "    except TypeError:\n"
                          "        pairs = email.utils.getaddresses([line])\n"
                          "    result.append([\"%s|%s\" % pair for pair in pairs])\n"
                          "json.dump(result, sys.stdout)\n";

// A line of the table; a known difference gives the reading expected of us and the reason
// we do not read it as Python does.
struct Row
{
    const char* tag;
    // Decoded with QString::fromUtf8 both for the Python run and for the test's data. The two must
    // stay the same, since the decoded text is the key under which Python's answer is found.
    const char* line;
    // Chooses the check: nullptr compares with Python, while a text, even just "as above",
    // compares with `ours` instead.
    const char* reason;
    QStringList ours;
};

// Some reasons say "as above" and lean on the row before them, so rows moved or inserted here must
// keep those neighbours together.
const QList<Row> kTable {
    // Read as the reference reads them.
    { "bare address", "ann@example.org", nullptr, {} },
    { "display name", "Ann Smith <ann@example.org>", nullptr, {} },
    { "quoted name that is an address", "\"ann@old.example\" <ann@new.example>", nullptr, {} },
    { "quoted name with a comma", "\"Smith, Ann\" <ann@example.org>", nullptr, {} },
    { "brackets and @ inside quotes", "\"a<b>@c\" <d@example.org>", nullptr, {} },
    { "escaped quotes and backslash", "\"Ann \\\"The\\\" Smith \\\\ Jr\" <ann@example.org>", nullptr, {} },
    { "blanks inside quotes kept", "\"Ann   Lee\" <a@x.org>", nullptr, {} },
    { "quoted and plain words", "Ann \"the\" Smith <ann@example.org>", nullptr, {} },
    { "blanks around the entry and inside the brackets", "  Ann    Smith   <  ann@example.org  >  ", nullptr, {} },
    { "folded with a tab", "Ann\r\n\tSmith <ann@example.org>", nullptr, {} },
    { "no blank before the bracket", "Ann Lee<a@x.org>", nullptr, {} },
    { "brackets without a name", "<ann@example.org>", nullptr, {} },
    { "empty quoted name", "\"\" <ann@example.org>", nullptr, {} },
    { "comment inside the name", "Ann (work) <ann@example.org>", nullptr, {} },
    { "comment naming a bare address", "ann@example.org (Ann Smith)", nullptr, {} },
    { "comment after the brackets", "Ann Lee <a@x.org>, Bob <b@x.org> (work)", nullptr, {} },
    { "several entries", "\"Smith, Ann\" <ann@example.org>, \"a<b>@c\" <d@example.org>, e@f.org", nullptr, {} },
    { "comma without a blank", "Ann Smith <ann@example.org>,bob@x.example", nullptr, {} },
    { "a word without @", "bob", nullptr, {} },
    { "a name with empty brackets", "bob <>", nullptr, {} },
    { "letters outside ASCII", "J\u00f6rg <j\u00f6rg@b\u00fccher.example>", nullptr, {} },
    { "quoted local part", "Ann Lee <\"a b\"@x.org>", nullptr, {} },
    { "unclosed quote", "\"Smith, Ann <ann@example.org>", nullptr, {} },
    { "words after the brackets", "Ann <ann@example.org> Smith", nullptr, {} },
    { "two pairs of brackets", "Ann <a@x.org> <b@x.org>", nullptr, {} },
    { "stray closing bracket", "Ann > Lee <a@x.org>", nullptr, {} },
    { "unclosed comment", "Ann (x", nullptr, {} },
    { "two addresses without a comma", "a@x.org b@x.org", nullptr, {} },
    { "a broken entry among good ones", "a@x.org, Ann <b@x.org> c", nullptr, {} },

    // Known differences. A refused line reads "|", as Python's strict mode gives it.
    { "address-like unquoted name", "bob@x.example <carol@example.org>",
        "a display name that looks like an address is a name, as mailers write it; Python refuses "
        "the entry (and reads two addresses when lenient)",
        { "bob@x.example|carol@example.org" } },
    { "address-like name without a blank", "bob@x.example<carol@example.org>", "as above",
        { "bob@x.example|carol@example.org" } },
    { "words without an address", "Ann Smith",
        "words are no address; Python takes the first for one and drops the rest", { "|" } },
    { "unclosed bracket", "Ann <ann@example.org", "an entry still being typed is no address yet", { "|" } },
    { "comma at the end", "a@example.org,", "a comma at the end separates nothing; Python refuses the line",
        { "|a@example.org" } },
    { "empty entry between commas", "a@example.org,,b@example.org", "an empty entry is nothing",
        { "|a@example.org", "|b@example.org" } },
    { "comma inside a comment naming the address", "ann@example.org (Ann, Smith)",
        "Python's strict mode counts a comma inside a comment as a separator", { "Ann, Smith|ann@example.org" } },
    { "comma inside a comment before the address", "(comment, with comma) ann@example.org", "as above",
        { "comment, with comma|ann@example.org" } },
    { "comment before the name", "(c) Ann <a@x.org>", "the name stays as typed; Python moves its comments to the end",
        { "(c) Ann|a@x.org" } },
    { "comment as the whole name", "(Ann) <a@x.org>", "as above (Python adds a blank before it)", { "(Ann)|a@x.org" } },
    { "nested comment", "ann@example.org (Ann (nested) Smith)",
        "a nested comment keeps its parentheses; Python drops them", { "Ann (nested) Smith|ann@example.org" } },
    { "group", "team: a@x.org, b@y.org;", "a group has no one address: the address lines hold single recipients",
        { "|" } },
    // A display name typed with a comma: Python splits it, the address lines join it again.
    { "name with a comma and a blank", "Doe, John <j@d.org>", "a name typed with a comma is one name",
        { "Doe, John|j@d.org" } },
    { "name with a comma alone", "Doe,John <j@d.org>, a@x.org", "as above, the comma kept as typed",
        { "Doe,John|j@d.org", "|a@x.org" } },
    { "name with two commas", "Doe, Jr., John <j@d.org>", "as above", { "Doe, Jr., John|j@d.org" } },
    { "quoted part and a comma", "\"Doe\", John <j@d.org>", "as above", { "Doe, John|j@d.org" } },
    { "name with a comma after an address", "a@x.org, Doe, John <j@d.org>", "as above",
        { "|a@x.org", "Doe, John|j@d.org" } },
};

// Names and addresses as the compose window writes them into a line.
struct Written
{
    const char* tag;
    // What entryText() is given as the name. It is also the name expected back unless `readBack`
    // says otherwise.
    QString name;
    QString address;
    // The exact text entryText() must produce. The same text is sent to Python and is the key to
    // its answer, so it must stay one entry on one line.
    QString entry;
    // The name read back, when it is not `name`.
    QString readBack = QString();
};

// The rows show where quotes are needed for the name to survive reading. "Ann Lee" goes out plain,
// but with two blanks it is quoted, because Python joins unquoted words with single blanks; "Ann
// (work)" stays plain while the unbalanced "Ann (work" is quoted. The last name already has its
// quotes: it is written unchanged, and reading takes them off, hence its separate `readBack`.
const QList<Written> kWritten {
    { "bare address", "", "a@x.org", "a@x.org" },
    { "plain name", "Ann Lee", "a@x.org", "Ann Lee <a@x.org>" },
    { "name with dots", "Dr. Ann B. Lee", "a@x.org", "Dr. Ann B. Lee <a@x.org>" },
    { "comma", "Smith, Ann", "a@x.org", "\"Smith, Ann\" <a@x.org>" },
    { "address as name", "ann@old.example", "ann@new.example", "\"ann@old.example\" <ann@new.example>" },
    { "angle brackets", "Lee <Ann>", "a@x.org", "\"Lee <Ann>\" <a@x.org>" },
    { "quotes and backslash", "Ann \"The\" \\ Lee", "a@x.org", "\"Ann \\\"The\\\" \\\\ Lee\" <a@x.org>" },
    { "balanced comment", "Ann (work)", "a@x.org", "Ann (work) <a@x.org>" },
    { "unbalanced parenthesis", "Ann (work", "a@x.org", "\"Ann (work\" <a@x.org>" },
    { "two blanks", "Ann  Lee", "a@x.org", "\"Ann  Lee\" <a@x.org>" },
    { "leading blank", " Ann", "a@x.org", "\" Ann\" <a@x.org>" },
    { "blank name", " ", "a@x.org", "\" \" <a@x.org>" },
    { "letters outside ASCII", "Zo\u00eb \u00c4rger", "z@x.org", "Zo\u00eb \u00c4rger <z@x.org>" },
    // As earlier versions stored a quoted name: written as it stands.
    { "name in its quotes", "\"Lee, Ann\"", "a@x.org", "\"Lee, Ann\" <a@x.org>", "Lee, Ann" },
};

// Our reading of a line as the table writes it: "name|address" per entry, "|" alone when an
// entry is not read whole.
QStringList ours(const QString& line)
{
    QStringList pairs;
    for (const RecipientReader::Entry& entry : RecipientReader::read(line)) {
        if (!entry.wellFormed) {
            return { QStringLiteral("|") };
        }
        pairs << entry.name + QLatin1Char('|') + entry.address;
    }
    return pairs;
}

} // namespace

// The reader of recipient entries, checked against Python's email.utils as the reference on a
// table of lines, and what it writes read back by both.
class TestRecipientReader : public QObject
{
    Q_OBJECT

private:
    // Python's pairs by line, filled once in initTestCase() and only read afterwards. A lookup of
    // a line that is not there gives an empty list, not an error.
    QHash<QString, QStringList> m_python;
    // Empty unless a started run failed or answered for the wrong number of lines. A missing
    // interpreter is not recorded here; requirePython() tests for that separately.
    QString m_pythonError;

    void requirePython()
    {
        if (!QFileInfo::exists(QLatin1String(kPython))) {
            QSKIP("/usr/bin/python3 is missing: its email.utils is the reference these readings are compared with");
        }
        QVERIFY2(m_pythonError.isEmpty(), qPrintable(m_pythonError));
    }

private slots:
    // Python reads every line of both tables once.
    void initTestCase()
    {
        if (!QFileInfo::exists(QLatin1String(kPython))) {
            return;
        }
        // The answers come back as a list without the lines, so they are matched by index: each
        // table row must add exactly one element here.
        QJsonArray lines;
        for (const Row& row : kTable) {
            lines << QString::fromUtf8(row.line);
        }
        for (const Written& written : kWritten) {
            lines << written.entry;
        }
        QProcess python;
        // The script goes in as an argument to -c, which leaves standard input free for the lines.
        python.start(QLatin1String(kPython), { QStringLiteral("-c"), QLatin1String(kReference) });
        python.write(QJsonDocument(lines).toJson(QJsonDocument::Compact));
        // json.load reads to the end of its input, so the channel has to be closed: with it open
        // Python would wait for more and the wait below would run out after its 60 seconds.
        python.closeWriteChannel();
        // The exit code is asked for only once the process has finished. A failure is stored
        // instead of verified here, because Qt Test runs none of the test functions after a failed
        // initTestCase(), and those that need no Python should still run.
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            m_pythonError
                = QStringLiteral("Python's email.utils failed: ") + QString::fromUtf8(python.readAllStandardError());
            return;
        }
        // json.dump writes letters outside ASCII as escapes, so the output does not depend on
        // Python's output encoding. Output that is not valid JSON becomes an empty array, which
        // the count check below then reports as 0 lines read.
        const QJsonArray result = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // Bounded by both sizes, so a short answer is not read past its end.
        for (int i = 0; i < lines.size() && i < result.size(); ++i) {
            QStringList pairs;
            for (const QJsonValue& pair : result.at(i).toArray()) {
                pairs << pair.toString();
            }
            m_python.insert(lines.at(i).toString(), pairs);
        }
        if (result.size() != lines.size()) {
            m_pythonError = QStringLiteral("Python read %1 of %2 lines").arg(result.size()).arg(lines.size());
        }
    }

    void asPythonReads_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("expected");
        for (const Row& row : kTable) {
            // A nullptr reason turns into a null QString here, which the test sees as empty and
            // takes as the sign to ask Python.
            QTest::newRow(row.tag) << QString::fromUtf8(row.line) << QString::fromUtf8(row.reason) << row.ours;
        }
    }

    // Each line reads as Python reads it, but where the table names the difference and why.
    void asPythonReads()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        QFETCH(QStringList, expected);
        // Returns before Python is needed, so the known differences are checked on machines
        // without it too. For "Ann Smith" the expected list is a lone "|".
        if (!reason.isEmpty()) {
            QCOMPARE(ours(line), expected);
            return;
        }
        requirePython();
        QCOMPARE(ours(line), m_python.value(line));
    }

    void entries_data()
    {
        QTest::addColumn<QString>("line");
        // "position:length:a" for an address the client sends to, "w" for another well-formed
        // entry, "-" for one not read whole; then the address.
        QTest::addColumn<QStringList>("entries");
        // Positions count from 0 in the whole line, and blanks around an entry belong to none. The
        // leading blank puts the first entry at 1; it is 12 + 1 + 17 = 30 long, so the comma is at
        // 31, and two blanks later the next entry starts at 34. The third, at 69, includes its
        // leading comment: 6 + 1 + 7 = 14.
        QTest::newRow("commas inside quotes, brackets and comments")
            << " \"Smith, Ann\" <ann@example.org>,  bob@x.example <carol@example.org> ,(a, b) c@d.org"
            << QStringList { "1:30:a:ann@example.org", "34:33:a:carol@example.org", "69:14:a:c@d.org" };
        QTest::newRow("empty entries left out") << ",  , a@b.org ," << QStringList { "5:7:a:a@b.org" };
        // The broken entry still reports what stood between its brackets, and reading goes on
        // after it: the entry covers 0 to 21, the comma is at 22 and the next entry starts at 24.
        QTest::newRow("a comma inside brackets does not split")
            << "Ann <a@x.org, b@y.org>, c@d.org" << QStringList { "0:22:-:a@x.org, b@y.org", "24:7:a:c@d.org" };
        // With the quote open, neither comma separates, so all 22 characters form one broken
        // entry. Its address is empty, which is why the expected text ends in a colon.
        QTest::newRow("an unclosed quote runs to the end") << "\"Ann, a@b.org, c@d.org" << QStringList { "0:22:-:" };
        // Lengths are in QString's UTF-16 units, not UTF-8 bytes: the first entry counts 26,
        // though its three letters outside ASCII would make it 29 bytes. "a@b" shows that
        // isAddress() asks for more than a well-formed entry with an @ in it.
        QTest::newRow("well formed, not an address the client sends to")
            << "J\u00f6rg <j\u00f6rg@b\u00fccher.example>, bob, a@b"
            << QStringList { "0:26:w:j\u00f6rg@b\u00fccher.example", "28:3:w:bob", "33:3:w:a@b" };
        QTest::newRow("empty line") << "" << QStringList();
        // A part without an address joins the entry after it only when they read as one.
        QTest::newRow("a name typed with a comma, as typed")
            << "Doe, John <j@d.org>,Roe,Ann <a@r.org>" << QStringList { "0:19:a:j@d.org", "20:17:a:a@r.org" };
        QTest::newRow("a word and a bare address stay apart")
            << "Bob, ann@x.org" << QStringList { "0:3:w:Bob", "5:9:a:ann@x.org" };
        QTest::newRow("an address is no part of a name")
            << "bob@x.example, John <j@d.org>" << QStringList { "0:13:a:bob@x.example", "15:14:a:j@d.org" };
        QTest::newRow("words without an address stay apart")
            << "Doe, John" << QStringList { "0:3:w:Doe", "5:4:w:John" };
        QTest::newRow("a part does not join a broken entry")
            << "Doe, John <j@d.org> x, Ann <>, Lee <l@x.org>"
            << QStringList { "0:3:w:Doe", "5:16:-:j@d.org", "23:6:w:", "31:13:a:l@x.org" };
    }

    // Where each entry of a line stands, and whether it is an address: what the line check colours.
    void entries()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, entries);
        QStringList read;
        for (const RecipientReader::Entry& entry : RecipientReader::read(line)) {
            // isAddress() is asked first, so "w" is left for entries that are well formed but are
            // no address to send to.
            const char* kind = entry.isAddress() ? "a" : entry.wellFormed ? "w" : "-";
            // Kind and address go in through one two-argument arg(), which fills both places in a
            // single pass, so a percent sign in an address could not be taken for a place marker.
            read << QStringLiteral("%1:%2:%3:%4")
                        .arg(entry.position)
                        .arg(entry.length)
                        .arg(QLatin1String(kind), entry.address);
            // Ties the three fields together: the text must be exactly the slice of the line that
            // position and length name, or marks set from them would cover the wrong characters.
            QCOMPARE(entry.text, line.mid(entry.position, entry.length));
        }
        QCOMPARE(read, entries);
    }

    // One entry: a comma outside quotes belongs to the name, as in a header's single address.
    void readEntry()
    {
        // read() gets the same result for such a name by joining parts; here the whole text is one
        // entry from the start.
        const RecipientReader::Entry entry = RecipientReader::readEntry(QStringLiteral("Lee, Ann <ann@example.org>"));
        QVERIFY(entry.isAddress());
        QCOMPARE(entry.name, QStringLiteral("Lee, Ann"));
        QCOMPARE(entry.address, QStringLiteral("ann@example.org"));
        QVERIFY(!RecipientReader::readEntry(QStringLiteral("Ann <ann@example.org> Smith")).isAddress());
    }

    void entryText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("readBack");
        for (const Written& written : kWritten) {
            // isNull() and not isEmpty(): an unset `readBack` is null, so a row could still expect
            // an empty name by giving "".
            QTest::newRow(written.tag) << written.name << written.address << written.entry
                                       << (written.readBack.isNull() ? written.name : written.readBack);
        }
    }

    // An entry is written quoted only where it must be, and reads back as the same name and
    // address: as typed, as stored, and in Python.
    void entryText()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, entry);
        QFETCH(QString, readBack);
        QCOMPARE(RecipientReader::entryText(name, address), entry);
        const QList<RecipientReader::Entry> back = RecipientReader::read(entry);
        // Must come before first(), which may not be called on an empty list. It also proves that
        // no comma in the name has split the entry.
        QCOMPARE(back.size(), 1);
        QVERIFY(back.first().wellFormed);
        QCOMPARE(back.first().name, readBack);
        QCOMPARE(back.first().address, address);
        // The stored form has its own reader with other rules for names, so it has to agree with
        // read() on whatever entryText() writes.
        const RecipientReader::Entry stored = RecipientReader::readStored(entry);
        QVERIFY(stored.wellFormed);
        QCOMPARE(stored.name, readBack);
        QCOMPARE(stored.address, address);
        requirePython();
        QCOMPARE(m_python.value(entry), QStringList { readBack + QLatin1Char('|') + address });
    }

    void readStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        // Only the last brackets hold the address, so "<y>" stays in the name. The quotes around
        // "z" stay as well, since they do not enclose the whole name.
        QTest::newRow("received name as it stands, quotes and brackets in it") << "Ann (work) [x] <y>, \"z\" <to@x.org>"
                                                                               << "Ann (work) [x] <y>, \"z\""
                                                                               << "to@x.org";
        // A name that is one quoted string from end to end loses its quotes and the backslashes of
        // its escapes.
        QTest::newRow("one quoted string") << "\"Lee, \\\"A\\\"\" <ann@x.org>"
                                           << "Lee, \"A\""
                                           << "ann@x.org";
        QTest::newRow("name that looks like an address") << "bob@x.example <carol@example.org>"
                                                         << "bob@x.example"
                                                         << "carol@example.org";
        QTest::newRow("sender without a blank") << "Pat Lee<pat@x.org>"
                                                << "Pat Lee"
                                                << "pat@x.org";
        // This does not end in angle brackets, so it is read as an ordinary entry, where the
        // comment after a bare address gives the name.
        QTest::newRow("bare address with a comment") << " ann@x.org (Ann) "
                                                     << "Ann"
                                                     << "ann@x.org";
        QTest::newRow("a draft's entry without an address") << "bob <>"
                                                            << "bob"
                                                            << "";
    }

    // A stored entry: the address in the angle brackets that end it, the name before them as it
    // stands; anything else as an entry is read.
    void readStored()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, address);
        const RecipientReader::Entry entry = RecipientReader::readStored(text);
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.address, address);
        QCOMPARE(entry.text, text.trimmed());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's output for it has to be included
// after the class.
QTEST_MAIN(TestRecipientReader)
#include "tst_recipientreader.moc"
