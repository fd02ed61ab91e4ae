/*
 * Runs parseHeaderDate() over one table of date texts and compares each result, as UTC text, with
 * the expected value in the same row. A second test sends the table's texts to the Python on this
 * machine and compares the parser with its answers, so table, parser and Python have to agree.
 * Both tests bring results into one form through isoText(), where an empty text means that no date
 * could be read.
 */
#include "mime/headerdate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {
struct Row
{
    // Serves as the data tag in dates() and as the failure message in agreesWithPython().
    const char* name;
    const char* text;
    // UTC in ISO form; empty for a null date. Values as Python's email.utils reads the text.
    const char* utc;
};

// RFC 5322 dates, their obsolete forms and what mail in the wild carries.
const Row kRows[] = {
    { "numeric zone", "Tue, 3 Jun 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "GMT", "Tue, 3 Jun 2014 14:05:09 GMT", "2014-06-03T14:05:09" },
    { "UT", "Tue, 3 Jun 2014 14:05:09 UT", "2014-06-03T14:05:09" },
    { "EST", "Tue, 3 Jun 2014 14:05:09 EST", "2014-06-03T19:05:09" },
    { "EDT", "Tue, 3 Jun 2014 14:05:09 EDT", "2014-06-03T18:05:09" },
    { "CST", "Tue, 3 Jun 2014 14:05:09 CST", "2014-06-03T20:05:09" },
    { "CDT", "Tue, 3 Jun 2014 14:05:09 CDT", "2014-06-03T19:05:09" },
    { "MST", "Tue, 3 Jun 2014 14:05:09 MST", "2014-06-03T21:05:09" },
    { "MDT", "Tue, 3 Jun 2014 14:05:09 MDT", "2014-06-03T20:05:09" },
    { "PST", "Tue, 3 Jun 2014 14:05:09 PST", "2014-06-03T22:05:09" },
    { "PDT", "Tue, 3 Jun 2014 14:05:09 PDT", "2014-06-03T21:05:09" },
    { "zone name in lower case", "Tue, 3 Jun 2014 14:05:09 pdt", "2014-06-03T21:05:09" },
    { "military Z", "Tue, 3 Jun 2014 14:05:09 Z", "2014-06-03T14:05:09" },
    { "military A: no zone", "Tue, 3 Jun 2014 14:05:09 A", "2014-06-03T14:05:09" },
    { "military N: no zone", "Tue, 3 Jun 2014 14:05:09 N", "2014-06-03T14:05:09" },
    { "minus zero: no zone", "Tue, 3 Jun 2014 14:05:09 -0000", "2014-06-03T14:05:09" },
    { "no zone", "Tue, 3 Jun 2014 14:05:09", "2014-06-03T14:05:09" },
    { "unknown zone name", "Tue, 3 Jun 2014 14:05:09 CEST", "2014-06-03T14:05:09" },
    { "no seconds", "Tue, 3 Jun 2014 14:05 +0200", "2014-06-03T12:05:00" },
    { "no seconds, no zone", "3 Jun 2014 14:05", "2014-06-03T14:05:00" },
    { "two-digit year 14", "Tue, 3 Jun 14 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "two-digit year 69", "Tue, 3 Jun 69 14:05:09 +0000", "1969-06-03T14:05:09" },
    { "two-digit year 68", "Tue, 3 Jun 68 14:05:09 +0000", "2068-06-03T14:05:09" },
    { "three-digit year", "Tue, 3 Jun 114 14:05:09 +0000", "0114-06-03T14:05:09" },
    { "blank-padded day", "Tue,  3 Jun 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "leading zero day", "Tue, 03 Jun 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "no blank after the comma", "Tue,3 Jun 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "no weekday, minus zone", "3 Jun 2014 14:05:09 -0130", "2014-06-03T15:35:09" },
    { "weekday without comma", "Tue 3 Jun 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "comment after the zone", "Tue, 3 Jun 2014 14:05:09 +0200 (CEST)", "2014-06-03T12:05:09" },
    { "comment with plus", "3 Jun 2014 14:05:09 -0130 (a+b)", "2014-06-03T15:35:09" },
    { "comment instead of zone", "Tue, 3 Jun 2014 14:05:09 (GMT)", "2014-06-03T14:05:09" },
    { "comment inside the date", "Tue, 3 (x) Jun 2014 14:05:09 +0200", "" },
    { "folded", "Tue, 3 Jun 2014\r\n 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "zone against the time", "Tue, 3 Jun 2014 14:05:09+0200", "2014-06-03T12:05:09" },
    { "minus zone against the time", "Tue, 3 Jun 2014 14:05:09-0500", "2014-06-03T19:05:09" },
    { "month first, year last", "Tue Jun  3 14:05:09 2014", "2014-06-03T14:05:09" },
    { "full month name", "3 June 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "month in upper case", "3 JUN 2014 14:05:09 +0200", "2014-06-03T12:05:09" },
    { "RFC 850", "Tuesday, 03-Jun-14 14:05:09 GMT", "2014-06-03T14:05:09" },
    { "dotted time", "3 Jun 2014 14.05.09 +0200", "2014-06-03T12:05:09" },
    { "offset minutes above 59", "Tue, 3 Jun 2014 14:05:09 +0270", "2014-06-03T10:55:09" },
    { "short offset", "Tue, 3 Jun 2014 14:05:09 +02", "2014-06-03T14:03:09" },
    { "long offset", "Tue, 3 Jun 2014 14:05:09 +02000", "2014-06-02T18:05:09" },
    { "zone across midnight", "Tue, 03 Jun 2014 00:30:00 +0100", "2014-06-02T23:30:00" },
    { "offset of a day", "Tue, 3 Jun 2014 14:05:09 +2400", "" },
    { "offset just under a day", "Tue, 3 Jun 2014 14:05:09 -2359", "2014-06-04T14:04:09" },
    { "leap second", "Tue, 30 Jun 2015 23:59:60 +0000", "" },
    { "hour 24", "Tue, 3 Jun 2014 24:00:00 +0000", "" },
    { "no such day", "31 Feb 2014 14:05:09 +0200", "" },
    { "29 February of a leap year", "29 Feb 2016 14:05:09 +0200", "2016-02-29T12:05:09" },
    { "month in German", "3 Mai 2014 14:05:09 +0200", "" },
    { "year 10000", "3 Jun 10000 14:05:09 +0000", "" },
    { "huge year", "3 Jun 99999999999999999999 14:05:09 +0000", "" },
    { "huge zone", "3 Jun 2014 14:05:09 +99999999999999999999", "" },
    { "underscore in the year", "3 Jun 2_014 14:05:09 +0000", "2014-06-03T14:05:09" },
    { "three words", "Jun 2014 14:05:09", "" },
    { "empty", "", "" },
    { "blanks", "   ", "" },
    { "text", "yesterday", "" },
};

// Qt ends the ISO form of a UTC time with Z, while the table and Python's isoformat() of a time
// without zone do not, so the letter is removed. An invalid date gives a null string, which
// QString compares as equal to the empty text of a row.
QString isoText(const QDateTime& utc)
{
    return utc.isValid() ? utc.toString(Qt::ISODate).remove(QLatin1Char('Z')) : QString();
}
} // namespace

// Header dates read as Python's email package reads them (the reading of other mail programs).
class TestHeaderDate : public QObject
{
    Q_OBJECT

private slots:
    // Offsets are read as a number whose last two digits are minutes. So +0270 is 2 hours and 70
    // minutes, which takes 14:05:09 back to 10:55:09; +02 is two minutes and gives 14:03:09;
    // +02000 is 20 hours and lands on the day before. An offset of 24 hours gives no date, 23:59
    // still does. Two-digit years turn at 69: 68 is 2068 and 69 is 1969, while 114 stays the year
    // 114. An unknown zone name counts as UTC.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");
        for (const Row& row : kRows) {
            QTest::newRow(row.name) << QString::fromLatin1(row.text) << QString::fromLatin1(row.utc);
        }
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        // The local zone plays no part: a clock time it skips is still a UTC time.
        qputenv("TZ", "Europe/Berlin");
        const QDateTime parsed = parseHeaderDate(text);
        // Set before the comparison, because a failing QCOMPARE leaves the function at once and
        // the following rows would start in the Berlin zone.
        qputenv("TZ", "UTC");
        QCOMPARE(isoText(parsed), utc);
        // isoText() cannot tell a UTC time from a local one with the same clock reading, since
        // only the Z differs and it is removed. The time spec is therefore checked separately, for
        // valid dates only.
        if (parsed.isValid()) {
            QCOMPARE(parsed.timeSpec(), Qt::UTC);
        }
    }

    // Every row against the Python on this machine, so that the table cannot drift from it.
    void agreesWithPython()
    {
        const QString python = QStringLiteral("/usr/bin/python3");
        // Without this interpreter the test is skipped, not failed; dates() still checks the fixed
        // values.
        if (!QFileInfo::exists(python)) {
            QSKIP("no /usr/bin/python3");
        }
        QJsonArray texts;
        // The texts keep the order of kRows, which is how answers are matched to rows further
        // down.
        for (const Row& row : kRows) {
            texts.append(QString::fromLatin1(row.text));
        }
        // A time without zone is taken as UTC and any other is converted to it, then the zone is
        // dropped so that isoformat() prints no offset. Each of the three exceptions adds an empty
        // text instead of ending the script, so every input has exactly one answer at its own
        // position.
        const char script[] = "import json, sys\n"
                              "from email.utils import parsedate_to_datetime\n"
                              "from datetime import timezone\n"
                              "out = []\n"
                              "for text in json.load(sys.stdin):\n"
                              "    try:\n"
                              "        d = parsedate_to_datetime(text)\n"
                              "        d = d.replace(tzinfo=timezone.utc) if d.tzinfo is None "
                              "else d.astimezone(timezone.utc)\n"
                              "        out.append(d.replace(tzinfo=None).isoformat())\n"
                              "    except (ValueError, TypeError, OverflowError):\n"
                              "        out.append('')\n"
                              "json.dump(out, sys.stdout)\n";
        QProcess process;
        process.start(python, { QStringLiteral("-c"), QString::fromLatin1(script) });
        QVERIFY(process.waitForStarted());
        process.write(QJsonDocument(texts).toJson());
        // json.load() reads up to the end of its input. While the channel stays open, Python would
        // go on waiting and the wait for its end would time out.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        // An uncaught Python error, such as a failed import, shows up here instead of as a
        // puzzling difference in the answers.
        QCOMPARE(process.exitCode(), 0);
        const QJsonArray answers = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        // The loop uses one index for the answers, the texts and kRows, so the counts must match
        // before it starts.
        QCOMPARE(answers.size(), texts.size());
        for (int i = 0; i < answers.size(); ++i) {
            const QString text = texts.at(i).toString();
            QVERIFY2(isoText(parseHeaderDate(text)) == answers.at(i).toString(), kRows[i].name);
        }
    }
};

QTEST_GUILESS_MAIN(TestHeaderDate)
#include "tst_headerdate.moc"
