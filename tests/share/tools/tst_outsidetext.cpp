#include "share/tools/outsidetext.h"

#include <QtTest>

namespace {
const QChar kMark(0x2026);
const QChar kReplaced = QChar::ReplacementCharacter;
} // namespace

// Outside words as the windows show them: no control of direction, cut to what a screen shows.
class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    // Every control of direction is shown as U+FFFD, wherever it stands; other characters,
    // right-to-left letters and format characters that turn nothing around included, stay.
    void directionControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        for (const ushort control :
            { 0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069 }) {
            QTest::addRow("U+%04X", control) << QStringLiteral("Invoice%1fdp.exe").arg(QChar(control))
                                             << QStringLiteral("Invoice%1fdp.exe").arg(kReplaced);
        }
        QTest::newRow("first and last") << QStringLiteral("\u202ex\u2066") << QStringLiteral("%1x%1").arg(kReplaced);
        QTest::newRow("right-to-left letters")
            << QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12");
        QTest::newRow("joiners and soft hyphen")
            << QStringLiteral("a\u200db\u200cc\u00add") << QStringLiteral("a\u200db\u200cc\u00add");
        QTest::newRow("nothing") << QString() << QString();
    }
    void directionControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::shown(text), shown);
        QCOMPARE(OutsideText::shown(shown), shown);
    }

    // A text longer than the limit keeps its first characters and the mark in the limit,
    // never half of a pair; one at the limit stays whole; showing it again changes nothing.
    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        QTest::newRow("at the limit") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        QTest::newRow("one over") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcd") + kMark;
        QTest::newRow("control in the cut part")
            << QStringLiteral("ab\u202ecdefgh") << 5 << QStringLiteral("ab%1c").arg(kReplaced) + kMark;
        // U+1F600 as a pair: cut before it, not through it.
        QTest::newRow("pair at the cut") << QStringLiteral("abc\U0001F600xyz") << 5 << QStringLiteral("abc") + kMark;
        QTest::newRow("pair before the cut")
            << QStringLiteral("ab\U0001F600xyz") << 5 << QStringLiteral("ab\U0001F600") + kMark;
    }
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        QCOMPARE(OutsideText::shown(text, maxLength), shown);
        QCOMPARE(OutsideText::shown(shown, maxLength), shown);
    }

    // Every mandatory line break shows as a blank on a line, so the words after it are drawn (a
    // one-line cell draws nothing after U+2028 or LF); where lines are shown (a tool tip) they stay.
    void lineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        for (const ushort lineBreak : { 0x0a, 0x0b, 0x0c, 0x0d, 0x85, 0x2028, 0x2029 }) {
            QTest::addRow("U+%04X", lineBreak) << QStringLiteral("Invoice paid in full%1NOT PAID").arg(QChar(lineBreak))
                                               << QStringLiteral("Invoice paid in full NOT PAID");
        }
        QTest::newRow("CR LF and a control of direction")
            << QStringLiteral("a\r\n\u202eb") << QStringLiteral("a  %1b").arg(kReplaced);
        QTest::newRow("tab and other controls stay") << QStringLiteral("a\tb\x1c") << QStringLiteral("a\tb\x1c");
    }
    void lineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(OutsideText::shown(text), line);
        QCOMPARE(OutsideText::shown(line), line);
        QString lines = text;
        lines.replace(QChar(0x202e), kReplaced);
        QCOMPARE(OutsideText::shownLines(text), lines);
    }

    // A cut keeps whole characters as a reader sees them: never half a pair, a letter without
    // its accent or half a flag; without a mark (cut()) the same.
    void wholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("kept");
        // "e" and a combining acute: the cut at 5 falls between them.
        QTest::newRow("accent at the cut") << QStringLiteral("abcde\u0301xyz") << 5 << QStringLiteral("abcd");
        QTest::newRow("accent before the cut") << QStringLiteral("abce\u0301xyz") << 5 << QStringLiteral("abce\u0301");
        QTest::newRow("two accents") << QStringLiteral("abe\u0301\u0302xyz") << 4 << QStringLiteral("ab");
        QTest::newRow("pair") << QStringLiteral("abcd\U0001F600xyz") << 5 << QStringLiteral("abcd");
        QTest::newRow("flag") << QStringLiteral("ab\U0001F1E9\U0001F1EAxyz") << 5 << QStringLiteral("ab");
        QTest::newRow("joined emoji")
            << QStringLiteral("a\U0001F468\u200D\U0001F469xyz") << 5 << QStringLiteral("a");
        // One character longer than the cut: cut between its code points, not inside a pair.
        QTest::newRow("one long character") << QStringLiteral("e") + QString(10, QChar(0x301)) << 5
                                            << QStringLiteral("e") + QString(4, QChar(0x301));
        QTest::newRow("one long character ending in a pair")
            << QStringLiteral("e\u0301\u0301\u0301\U0001D167x") << 5 << QStringLiteral("e\u0301\u0301\u0301");
    }
    void wholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, kept);
        QCOMPARE(OutsideText::cut(text, maxLength), kept);
        QCOMPARE(OutsideText::shown(text, maxLength + 1), kept + kMark);
        QCOMPARE(OutsideText::cut(kept, maxLength), kept);
    }

    // A megabyte of subject shows as a line of it; the default limits are what a line and a
    // screen hold.
    void longText()
    {
        const QString subject = QStringLiteral("Re: ") + QString(1000 * 1000, QLatin1Char('x'));
        const QString line = OutsideText::shown(subject);
        QCOMPARE(line.size(), OutsideText::kMaxLineLength);
        QVERIFY(line.startsWith(QStringLiteral("Re: xxx")) && line.endsWith(kMark));
        QCOMPARE(OutsideText::shown(subject, OutsideText::kMaxScreenLength).size(), OutsideText::kMaxScreenLength);
        QVERIFY(OutsideText::kMaxLineLength < OutsideText::kMaxScreenLength);
    }
};

QTEST_APPLESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
