/*
 * Tests how AddressFieldChecker splits an address line into entries, judges each and colours it in
 * place. A QLineEdit has no public call for formatting parts of its text, so the colours reach it
 * as input method events; FormatRecorder watches the line for these and turns their attributes
 * into strings such as "0:7:b", which the data rows list. One test covers the check of a whole
 * line, the other the marking of a given address across several lines.
 */
#include "ui/compose/addressfieldchecker.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QtTest>

namespace {

// Records the colour ranges last applied to a line, as "start:length:r" or "start:length:b".
class FormatRecorder : public QObject
{
public:
    explicit FormatRecorder(QLineEdit* line)
        : m_line(line)
    {
        line->installEventFilter(this);
    }
    QStringList ranges;
    int events = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each such event replaces the formatting set by the one before it, so the list starts
        // afresh and ends up describing the last event. The count shows whether there was more
        // than one.
        if (watched == m_line && event->type() == QEvent::InputMethod) {
            ++events;
            ranges.clear();
            for (const auto& attribute : static_cast<QInputMethodEvent*>(event)->attributes()) {
                const QColor color = attribute.value.value<QTextFormat>().toCharFormat().foreground().color();
                // Attribute starts count from the cursor, not from the start of the text. With the
                // cursor at 2, an entry at position 9 arrives with start 7 and is recorded as 9
                // again.
                ranges << QStringLiteral("%1:%2:%3")
                              .arg(attribute.start + m_line->cursorPosition())
                              .arg(attribute.length)
                              .arg(color == Qt::red ? "r" : color == Qt::black ? "b" : "?");
            }
        }
        // Not consumed: the line still has to process the event, since its text and cursor are
        // checked afterwards.
        return false;
    }

private:
    QLineEdit* m_line;
};

} // namespace

class TestAddressFieldChecker : public QObject
{
    Q_OBJECT

private slots:
    void verifyEmails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("two bare") << "a@b.org, c@d.org" << true << QStringList { "0:7:b", "9:7:b" };
        QTest::newRow("word without @") << "a@b.org, word" << false << QStringList { "0:7:b", "9:4:r" };
        QTest::newRow("empty") << "" << true << QStringList();
        QTest::newRow("display name") << "Ann Lee <a@b.org>" << true << QStringList { "0:17:b" };
        QTest::newRow("name without brackets") << "Ann a@b.org" << false << QStringList { "0:11:r" };
        QTest::newRow("brackets without name") << "<a@b.org>" << true << QStringList { "0:9:b" };
        QTest::newRow("quoted name with comma")
            << "\"Doe, John\" <j@d.org>, c@d.org" << true << QStringList { "0:21:b", "23:7:b" };
        // A name typed with a comma is one entry, the comma as typed; a word before a bare
        // address is none of its name.
        QTest::newRow("unquoted name with comma and blank")
            << "Doe, John <j@d.org>" << true << QStringList { "0:19:b" };
        QTest::newRow("unquoted name with comma alone")
            << "Doe,John <j@d.org>, c@d.org" << true << QStringList { "0:18:b", "20:7:b" };
        QTest::newRow("word before a bare address") << "Bob, ann@x.org" << false << QStringList { "0:3:r", "5:9:b" };
        QTest::newRow("name that looks like an address")
            << "bob@x.example <carol@example.org>" << true << QStringList { "0:33:b" };
        QTest::newRow("brackets, @ and a comma inside quotes, a comma in a comment")
            << "\"a<b>, @c\" (x, y) <d@e.org>,c@d.org" << true << QStringList { "0:27:b", "28:7:b" };
        QTest::newRow("bracket not closed") << "Ann <a@b.org" << false << QStringList { "0:12:r" };
        QTest::newRow("words after the brackets") << "Ann <a@b.org> Lee" << false << QStringList { "0:17:r" };
        QTest::newRow("trailing comma") << "a@b.org," << true << QStringList { "0:7:b" };
        // The second x must be found at 3. Looking up each entry from the start of the text would
        // colour position 0 twice.
        QTest::newRow("same entry twice") << "x, x" << false << QStringList { "0:1:r", "3:1:r" };
    }

    // Every entry coloured where it stands; the line's text and cursor stay.
    void verifyEmails()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QStringList, ranges);
        QLineEdit line;
        line.setText(text);
        line.setCursorPosition(2);
        // Read back rather than taken as 2, because QLineEdit limits the position to the length of
        // the text: the empty row has 0.
        const int cursor = line.cursorPosition();
        FormatRecorder recorder(&line);
        QCOMPARE(AddressFieldChecker::verifyEmails(&line), valid);
        QCOMPARE(recorder.events, 1);
        QCOMPARE(recorder.ranges, ranges);
        QCOMPARE(line.text(), text);
        QCOMPARE(line.cursorPosition(), cursor);
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("second entry, comma not coloured") << "Ann <x@y.org>, a@b.org"
                                                          << "a@b.org" << QStringList { "15:7:r" };
        QTest::newRow("first entry") << "a@b.org, c@d.org" << "a@b.org" << QStringList { "0:7:r" };
        QTest::newRow("display name entry") << "Ann <a@b.org>, c@d.org" << "a@b.org" << QStringList { "0:13:r" };
        QTest::newRow("only the first occurrence") << "a@b.org, a@b.org" << "a@b.org" << QStringList { "0:7:r" };
        QTest::newRow("not the tail of a longer address") << "xa@b.org, a@b.org"
                                                          << "a@b.org" << QStringList { "10:7:r" };
        QTest::newRow("quoted name with a comma") << "\"Doe, John\" <a@b.org>, c@d.org"
                                                  << "a@b.org" << QStringList { "0:21:r" };
        // The comma after Doe does not end the entry, as the address comes only after John. The
        // entry starts at 9 and runs over all 19 characters to the closing bracket.
        QTest::newRow("unquoted name with a comma") << "c@d.org, Doe, John <a@b.org>"
                                                    << "a@b.org" << QStringList { "9:19:r" };
        QTest::newRow("the bracketed address, not the name") << "a@b.org <c@d.org>, e@f.org"
                                                             << "c@d.org" << QStringList { "0:17:r" };
        QTest::newRow("a name is no address") << "a@b.org <c@d.org>"
                                              << "a@b.org" << QStringList();
        QTest::newRow("dot stands for itself") << "aXb@x.org" << "a.b@x.org" << QStringList();
        QTest::newRow("plus stands for itself") << "a+b@x.org" << "a+b@x.org" << QStringList { "0:9:r" };
    }

    // Marks in the lines that hold the address; a line without it keeps its colouring.
    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QStringList, ranges);
        QLineEdit to;
        QLineEdit cc;
        QLineEdit bcc;
        to.setText(text);
        cc.setText(QStringLiteral("other@x.org"));
        FormatRecorder toRecorder(&to);
        FormatRecorder ccRecorder(&cc);
        FormatRecorder bccRecorder(&bcc);
        AddressFieldChecker::highlightAddresses({ &to, &cc, &bcc }, { address });
        QCOMPARE(toRecorder.ranges, ranges);
        // No event at all is expected when nothing matches, because even an empty one would wipe
        // the colours the line already has.
        QCOMPARE(toRecorder.events, ranges.isEmpty() ? 0 : 1);
        QCOMPARE(ccRecorder.events, 0);
        QCOMPARE(bccRecorder.events, 0);
    }
};

QTEST_MAIN(TestAddressFieldChecker)
#include "tst_addressfieldchecker.moc"
