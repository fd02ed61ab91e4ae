/*
 * Feeds text streams to the relay protocol parser and checks which commands come out and which
 * error is reported. In the corpus tests a row's stream goes through run(), which hands it over in
 * blocks, reads the error state after each block and turns the popped commands into strings, so
 * that a plain string list can state the expected result. Other tests cover the state that lives
 * between feed() calls, the exact bytes serialize() writes, and the way back from those bytes to
 * an equal command. Errors belong to the latest feed() while finished commands stay queued, so the
 * order of feed(), error() and popCommand() matters throughout.
 */
#include "share/new_relay/v2parser.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using namespace Relay::V2;

namespace {

// Renders an argument so that different kinds cannot be mistaken for one another. Integer types do
// look alike here: an int 5 and a quint64 5 both give "5".
QString dumpArg(const QVariant& arg)
{
    // Flags are picked out by their stored type first, because the number conversion at the end
    // would turn true into 1 and hide a flag that was parsed as a number.
    if (arg.userType() == QMetaType::Bool) {
        return arg.toBool() ? "OK" : "FAIL";
    }
    if (arg.userType() == QMetaType::QByteArray) {
        const QByteArray bytes = arg.toByteArray();
        // Percent-encoding keeps LF and high bytes readable in a failure message. Only the first
        // 64 bytes are shown, so size and hash have to reveal differences further on: a payload of
        // 262144 bytes gives 64 characters, then #262144# and the hash. The hash is computed in
        // the same process for both sides, so no value is hard-coded.
        return "'" + QString::fromLatin1(bytes.left(64).toPercentEncoding()) + "'#" + QString::number(bytes.size())
            + "#" + QString::number(qHash(bytes), 16);
    }
    return QString::number(arg.value<quint64>());
}

// Gives one line per command, such as CLOSED(5) or OK(5,6), with empty brackets when there are no
// arguments.
QString dump(const Command& command)
{
    QStringList args;
    for (const QVariant& arg : command.args()) {
        args << dumpArg(arg);
    }
    return QString::fromLatin1(Command::toStr(command.type())) + "(" + args.join(",") + ")";
}

// What one pass over a stream produced. Error and message outlive the block they came from,
// although the parser itself forgets them on the next clean feed.
struct Outcome
{
    QStringList commands;
    bool error = false;
    QString lastMessage;
};

// Feeds the stream cut at the given offsets and collects what comes out.
Outcome run(const QByteArray& stream, const QList<int>& cuts)
{
    // A fresh parser for each run, so no half-read line or queued command leaks from one way of
    // cutting into the next.
    ProtocolParser parser;
    Outcome outcome;
    int from = 0;
    QList<int> ends = cuts;
    // The cuts must be ascending and lie inside the stream; the end is added here. "KEEP\n" with
    // the cut 2 is fed as "KE" and "EP\n", and with no cuts as one block.
    ends << stream.size();
    for (int end : qAsConst(ends)) {
        parser.feed(stream.mid(from, end - from));
        from = end;
        // Must be asked after each block, before the next feed() resets it. A later error
        // overwrites the message, while a later clean block leaves it alone.
        if (parser.error()) {
            outcome.error = true;
            outcome.lastMessage = parser.errorMessage();
        }
        while (parser.hasCommands()) {
            outcome.commands << dump(parser.popCommand());
        }
    }
    return outcome;
}

QByteArray bytes(int count, char c)
{
    return QByteArray(count, c);
}

// Builds 139 bytes: 11 bytes of text that looks like protocol lines, then the 128 values from 0x80
// to 0xff. A parser that looked for line ends or keywords inside a payload would emit false
// commands.
QByteArray binaryPayload()
{
    QByteArray payload("\nQUIT\nKEEP\n");
    for (int i = 0x80; i <= 0xff; ++i) {
        payload.append(char(i));
    }
    return payload;
}

const QString kSyntax = QStringLiteral("Syntax error");
const QString kOverflow = QStringLiteral("Integer overflow (64-bit unsigned)");
const QString kTooLong = QStringLiteral("Maximum data chunk len is 262144");

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which supplies its rows. Renaming one of a pair means renaming the other.
class TestV2Parser : public QObject
{
    Q_OBJECT

private slots:
    void corpus_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("commands");
        // The last message expected from the run. An empty string also means that no error may be
        // raised at all.
        QTest::addColumn<QString>("error");

        const QByteArray big = bytes(262144, 'x');
        const QByteArray binary = binaryPayload();

        QTest::newRow("bare commands") << QByteArray("KEEP\nKEEP_ALIVE\nQUIT\nOK\nBEGIN_SESSION\n")
                                       << QStringList { "KEEP()", "KEEP_ALIVE()", "QUIT()", "OK()", "BEGIN_SESSION()" }
                                       << QString();
        // Leading zeros are accepted, so 0002 reads as 2.
        QTest::newRow("numbered forms") << QByteArray(
            "HELLO: 2\nBEGIN_SESSION: 4\nOK: 5\nOK: 5 6\nCLOSED: 9\nWATCH: 8\nDISCONNECT: 3\n"
            "DISCONNECTED: 4\nHELLO: 0002\n")
                                        << QStringList { "HELLO(2)", "BEGIN_SESSION(4)", "OK(5)", "OK(5,6)",
                                               "CLOSED(9)", "WATCH(8)", "DISCONNECT(3)", "DISCONNECTED(4)", "HELLO(2)" }
                                        << QString();
        QTest::newRow("tokens and flags")
            << QByteArray("CONNECTED: 12 PMTP 99\nCONNECT_TO: 3 PMTP\nCONNECT_TO: 3 1a2B 17\nCONNECTION: 5 OK\n"
                          "CONNECTION: 5 FAIL\nTRANS: 5 OK\nTRANS: 6 FAIL\nCONNECTED: 4 POP3\n")
            << QStringList { "CONNECTED(12,'PMTP'#4#" + QString::number(qHash(QByteArray("PMTP")), 16) + ",99)",
                   "CONNECT_TO(3,'PMTP'#4#" + QString::number(qHash(QByteArray("PMTP")), 16) + ")",
                   "CONNECT_TO(3,'1a2B'#4#" + QString::number(qHash(QByteArray("1a2B")), 16) + ",17)",
                   "CONNECTION(5,OK)", "CONNECTION(5,FAIL)", "TRANS(5,OK)", "TRANS(6,FAIL)",
                   "CONNECTED(4,'POP3'#4#" + QString::number(qHash(QByteArray("POP3")), 16) + ")" }
            << QString();
        QTest::newRow("extra blanks before first argument")
            << QByteArray("CLOSED:   5\nCONNECT_TO:  3   PMTP  17\n")
            << QStringList { "CLOSED(5)",
                   "CONNECT_TO(3,'PMTP'#4#" + QString::number(qHash(QByteArray("PMTP")), 16) + ",17)" }
            << QString();
        QTest::newRow("empty lines skipped")
            << QByteArray("\n\nQUIT\n\n\nKEEP\n\n") << QStringList { "QUIT()", "KEEP()" } << QString();
        // A payload has no terminator: the next keyword follows directly on its last byte. The
        // length is used up by the parser and is not among the command's arguments.
        QTest::newRow("payloads") << QByteArray("DATA: 7 5\nhelloERROR: 0 4\nboomPEER_ERROR: 2 1\nx")
                                  << QStringList { "DATA(7," + dumpArg(QByteArray("hello")) + ")",
                                         "ERROR(0," + dumpArg(QByteArray("boom")) + ")",
                                         "PEER_ERROR(2," + dumpArg(QByteArray("x")) + ")" }
                                  << QString();
        // Here the length comes first and the optional id second, unlike DATA, where the length
        // comes last. "FAIL: 5 77" is therefore five bytes for id 77.
        QTest::newRow("fail forms") << QByteArray("FAIL: 5 77\nabcdeFAIL: 5\nabcde")
                                    << QStringList { "FAIL(77," + dumpArg(QByteArray("abcde")) + ")",
                                           "FAIL(" + dumpArg(QByteArray("abcde")) + ")" }
                                    << QString();
        // With length 0 the command is complete at the LF of its own line, and the next byte
        // already starts a new command.
        QTest::newRow("empty payload then quit")
            << QByteArray("DATA: 1 0\nQUIT\n") << QStringList { "DATA(1," + dumpArg(QByteArray()) + ")", "QUIT()" }
            << QString();
        QTest::newRow("payload with LF, QUIT and high bytes")
            << QByteArray("DATA: 3 " + QByteArray::number(binary.size()) + "\n" + binary + "KEEP\n")
            << QStringList { "DATA(3," + dumpArg(binary) + ")", "KEEP()" } << QString();
        QTest::newRow("largest payload") << QByteArray("DATA: 1 262144\n" + big + "QUIT\n")
                                         << QStringList { "DATA(1," + dumpArg(big) + ")", "QUIT()" } << QString();
        // One byte over the limit. The command is dropped but its 262145 bytes must still be
        // counted off exactly; stopping early would leave an x in front of the first QUIT and lose
        // it.
        QTest::newRow("over-long payload is skipped")
            << QByteArray("DATA: 1 262145\n" + bytes(262145, 'x') + "QUIT\nQUIT\n")
            << QStringList { "QUIT()", "QUIT()" } << kTooLong;
        QTest::newRow("largest number") << QByteArray("OK: 18446744073709551615 0\n")
                                        << QStringList { "OK(18446744073709551615,0)" } << QString();
        // This is 2^64, one more than the largest value in the row above. The rest of the line is
        // discarded and parsing resumes after its LF.
        QTest::newRow("number just above 64 bits")
            << QByteArray("OK: 18446744073709551616\nQUIT\n") << QStringList { "QUIT()" } << kOverflow;
        QTest::newRow("long run of digits")
            << QByteArray("WATCH: 99999999999999999999999999\nKEEP\n") << QStringList { "KEEP()" } << kOverflow;
        // GET_CONNECTIONS has a keyword in Command::toStr(), yet the parser refuses it as input.
        // The forms ending in X check that a valid keyword followed by more letters is not
        // accepted as its prefix.
        QTest::newRow("unknown and never-accepted keywords")
            << QByteArray("GET_CLIENTS\nCODE\nGET_CONNECTIONS\nKEEPX\nKEEP_ALIVEX\nQUIT\n") << QStringList { "QUIT()" }
            << kSyntax;
        QTest::newRow("HELLO without version") << QByteArray("HELLO\nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        QTest::newRow("CR before LF") << QByteArray("KEEP\r\nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        QTest::newRow("no blank after colon") << QByteArray("CLOSED:5\nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        QTest::newRow("blank before LF") << QByteArray("CLOSED: 5 \nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        // A colon promises at least one argument, so "OK: " fails although a bare OK is valid.
        // BEGIN_SESSION takes one number at most.
        QTest::newRow("arguments where none belong")
            << QByteArray("KEEP: 1\nQUIT: \nOK: \nBEGIN_SESSION: 1 2\nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        // The hyphen ends the token PM-TP too early, as it is not a token character. Four bad
        // lines in a row must not stop the fifth from being read.
        QTest::newRow("wrong argument kinds")
            << QByteArray("TRANS: 5 MAYBE\nHELLO: x\nCONNECTED: 1 PM-TP 2\nCONNECTION: 5 XX\nCLOSED: 7\n")
            << QStringList { "CLOSED(7)" } << kSyntax;
        QTest::newRow("missing arguments")
            << QByteArray("DATA: 1\nCONNECT_TO: 3\nTRANS: 5\nQUIT\n") << QStringList { "QUIT()" } << kSyntax;
        QTest::newRow("bad line start") << QByteArray("hello\n\x80\nXYZ 1\nQUIT\n") << QStringList { "QUIT()" }
                                        << kSyntax;
        QTest::newRow("longest token") << QByteArray("CONNECTED: 1 " + bytes(262144, 'A') + " 2\n")
                                       << QStringList { "CONNECTED(1," + dumpArg(bytes(262144, 'A')) + ",2)" }
                                       << QString();
        // A token shares the limit of 262144 with payloads, but going over it is reported as a
        // syntax error, not with the chunk length message.
        QTest::newRow("over-long token") << QByteArray("CONNECTED: 1 " + bytes(262145, 'A') + " 2\nQUIT\n")
                                         << QStringList { "QUIT()" } << kSyntax;
        // Fed whole, the parser itself must replace the first message; fed in pieces, run() does
        // so.
        QTest::newRow("last of several errors wins")
            << QByteArray("XYZ\nOK: 99999999999999999999\nQUIT\n") << QStringList { "QUIT()" } << kOverflow;
    }

    // Whole, byte by byte and at random cuts, the stream yields the same.
    void corpus()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, commands);
        QFETCH(QString, error);

        const Outcome whole = run(stream, {});
        QCOMPARE(whole.commands, commands);
        QCOMPARE(whole.error, !error.isEmpty());
        QCOMPARE(whole.lastMessage, error);

        // Cuts at 1 up to size - 1 give blocks of one byte, so the parser has to keep its state at
        // each possible position.
        QList<int> everyByte;
        for (int i = 1; i < stream.size(); ++i) {
            everyByte << i;
        }
        const Outcome bytewise = run(stream, everyByte);
        QCOMPARE(bytewise.commands, commands);
        QCOMPARE(bytewise.error, !error.isEmpty());
        QCOMPARE(bytewise.lastMessage, error);

        // The fixed seed makes the cuts the same on each run, so a failure can be repeated.
        QRandomGenerator random(20261212);
        for (int trial = 0; trial < 20; ++trial) {
            QList<int> cuts;
            for (int pos = 0; pos < stream.size();) {
                // Steps range from 1 to the larger of 2 and a quarter of the size, since bounded()
                // excludes its limit. A stream of 400 bytes advances by 1 to 100, one of 5 bytes
                // by 1 or 2.
                pos += 1 + int(random.bounded(quint32(qMax(2, stream.size() / 4))));
                // A cut at or past the end is left out because run() appends the end itself.
                if (pos < stream.size()) {
                    cuts << pos;
                }
            }
            const Outcome split = run(stream, cuts);
            QCOMPARE(split.commands, commands);
            QCOMPARE(split.error, !error.isEmpty());
            QCOMPARE(split.lastMessage, error);
        }
    }

    void errorLineAndRecovery()
    {
        ProtocolParser parser;
        parser.feed(QByteArray("XYZ 1\nQUIT\n"));
        QVERIFY(parser.error());
        QCOMPARE(parser.errorMessage(), kSyntax);
        // The error line is the whole offending line without its LF, including the part before the
        // point of failure.
        QCOMPARE(parser.errorLine(), QByteArray("XYZ 1"));
        QVERIFY(parser.hasCommands());
        QCOMPARE(parser.popCommand().type(), QUIT);

        // A clean block after a bad one reports nothing.
        parser.feed(QByteArray("KEEP\n"));
        QVERIFY(!parser.error());
        QVERIFY(parser.errorLine().isEmpty());
        QVERIFY(parser.errorMessage().isEmpty());
        QCOMPARE(parser.popCommand().type(), KEEP);

        // The line ends in a later block: that block carries the rest of it as error line.
        parser.feed(QByteArray("KEEP\nXYZ"));
        // XYZ is rejected as soon as it is seen, before its LF arrives. The error line stays empty
        // until the line is complete.
        QVERIFY(parser.error());
        QVERIFY(parser.errorLine().isEmpty());
        parser.feed(QByteArray(" 1\nQUIT\n"));
        // The error was raised by the previous block, so this one counts as clean even though it
        // delivers an error line.
        QVERIFY(!parser.error());
        QCOMPARE(parser.errorLine(), QByteArray(" 1"));
        // KEEP was queued two feeds ago, before the bad line. Neither the error nor the later
        // feed() drops it, and commands come out in the order they were read.
        QCOMPARE(parser.popCommand().type(), KEEP);
        QCOMPARE(parser.popCommand().type(), QUIT);
        QVERIFY(!parser.hasCommands());
    }

    void partialCommandWaitsForRest()
    {
        ProtocolParser parser;
        parser.feed(QByteArray("KE"));
        QVERIFY(!parser.hasCommands());
        parser.feed(QByteArray("EP\nDATA: 7 5\nhel"));
        QCOMPARE(parser.popCommand().type(), KEEP);
        // The DATA header is complete but only three of its five payload bytes are here, so
        // nothing may be handed out yet.
        QVERIFY(!parser.hasCommands());
        parser.feed(QByteArray("lo"));
        const Command data = parser.popCommand();
        QCOMPARE(data.type(), DATA);
        QCOMPARE(data.arg<quint64>(0), quint64(7));
        QCOMPARE(data.arg<QByteArray>(1), QByteArray("hello"));
    }

    void wireForm_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QByteArray>("wire");
        // Stores a literal as quint64; a bare 2 in the list would become an int variant.
        auto n = [](quint64 v) { return QVariant::fromValue<quint64>(v); };
        QTest::newRow("OK") << int(OK) << QVariantList() << QByteArray("OK\n");
        QTest::newRow("HELLO") << int(HELLO) << QVariantList { n(2) } << QByteArray("HELLO: 2\n");
        QTest::newRow("TRANS") << int(TRANS) << QVariantList { n(5), true } << QByteArray("TRANS: 5 OK\n");
        QTest::newRow("CONNECT_TO") << int(CONNECT_TO) << QVariantList { n(3), QByteArray("PMTP"), n(17) }
                                    << QByteArray("CONNECT_TO: 3 PMTP 17\n");
        // For writing, the caller supplies the length as an argument of its own, here 3 for "abc".
        // The parsed form lacks it.
        QTest::newRow("DATA") << int(DATA) << QVariantList { n(5), n(3), QByteArray("abc") }
                              << QByteArray("DATA: 5 3\nabc");
        QTest::newRow("FAIL") << int(FAIL) << QVariantList { n(4), n(9), QByteArray("nope") }
                              << QByteArray("FAIL: 4 9\nnope");
    }

    void wireForm()
    {
        QFETCH(int, type);
        QFETCH(QVariantList, args);
        QFETCH(QByteArray, wire);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The buffer has to be open for writing before this call. The type travels through the
        // table as an int and is cast back here.
        QVERIFY(Command(CommandType(type), args).serialize(&buffer));
        QCOMPARE(buffer.data(), wire);
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariantList>("args");
        auto n = [](quint64 v) { return QVariant::fromValue<quint64>(v); };
        const quint64 max = std::numeric_limits<quint64>::max();
        // These 22 bytes hold line ends, a keyword, a complete-looking DATA header and bytes above
        // 0x7f, so only counting by length reads them back intact.
        const QByteArray tricky("line\nQUIT\nDATA: 1 2\n\xff\x80");
        QTest::newRow("BEGIN_SESSION") << int(BEGIN_SESSION) << QVariantList();
        QTest::newRow("BEGIN_SESSION id") << int(BEGIN_SESSION) << QVariantList { n(max) };
        QTest::newRow("CLOSED") << int(CLOSED) << QVariantList { n(0) };
        QTest::newRow("CONNECT_TO") << int(CONNECT_TO) << QVariantList { n(max), QByteArray("SMTP") };
        // A token may begin with a digit: 9x must not be taken for the number 9.
        QTest::newRow("CONNECT_TO id") << int(CONNECT_TO) << QVariantList { n(0), QByteArray("9x"), n(max) };
        QTest::newRow("CONNECTED") << int(CONNECTED) << QVariantList { n(1), QByteArray("POP3") };
        QTest::newRow("CONNECTED id") << int(CONNECTED) << QVariantList { n(max), QByteArray("PMTP"), n(0) };
        QTest::newRow("CONNECTION ok") << int(CONNECTION) << QVariantList { n(0), true };
        QTest::newRow("CONNECTION fail") << int(CONNECTION) << QVariantList { n(max), false };
        QTest::newRow("DATA") << int(DATA) << QVariantList { n(max), n(tricky.size()), tricky };
        QTest::newRow("DATA empty") << int(DATA) << QVariantList { n(0), n(0), QByteArray("") };
        QTest::newRow("DISCONNECT") << int(DISCONNECT) << QVariantList { n(max) };
        QTest::newRow("DISCONNECTED") << int(DISCONNECTED) << QVariantList { n(0) };
        QTest::newRow("ERROR") << int(ERROR) << QVariantList { n(0), n(tricky.size()), tricky };
        QTest::newRow("FAIL") << int(FAIL) << QVariantList { n(tricky.size()), tricky };
        QTest::newRow("FAIL id") << int(FAIL) << QVariantList { n(tricky.size()), n(max), tricky };
        QTest::newRow("HELLO") << int(HELLO) << QVariantList { n(2) };
        QTest::newRow("KEEP_ALIVE") << int(KEEP_ALIVE) << QVariantList();
        QTest::newRow("KEEP") << int(KEEP) << QVariantList();
        QTest::newRow("OK") << int(OK) << QVariantList();
        QTest::newRow("OK one") << int(OK) << QVariantList { n(max) };
        QTest::newRow("OK two") << int(OK) << QVariantList { n(0), n(max) };
        QTest::newRow("PEER_ERROR") << int(PEER_ERROR) << QVariantList { n(7), n(tricky.size()), tricky };
        QTest::newRow("QUIT") << int(QUIT) << QVariantList();
        QTest::newRow("TRANS") << int(TRANS) << QVariantList { n(max), false };
        QTest::newRow("WATCH") << int(WATCH) << QVariantList { n(0) };
    }

    // What is written reads back as the same command, less the payload length.
    void roundTrip()
    {
        QFETCH(int, type);
        QFETCH(QVariantList, args);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(Command(CommandType(type), args).serialize(&buffer));

        ProtocolParser parser;
        parser.feed(buffer.data());
        QVERIFY2(!parser.error(), qPrintable(parser.errorMessage()));
        QVERIFY(parser.hasCommands());
        const Command parsed = parser.popCommand();
        QVERIFY(!parser.hasCommands());
        QCOMPARE(int(parsed.type()), type);

        QVariantList expected = args;
        if (Command::isPayloadCommand(CommandType(type))) {
            // Drops the length, which the parser does not return. DATA with {max, 22, tricky}
            // loses index 1 and FAIL with {22, max, tricky} loses index 0; both leave {max,
            // tricky}. Using index 1 for a FAIL without id would remove the payload instead.
            expected.removeAt(type == FAIL ? 0 : 1);
        }
        // Both sides are compared as strings, so a mismatch prints readable values and the exact
        // integer type inside the variants does not matter.
        QStringList want;
        QStringList got;
        for (const QVariant& arg : expected) {
            want << dumpArg(arg);
        }
        for (const QVariant& arg : parsed.args()) {
            got << dumpArg(arg);
        }
        QCOMPARE(got, want);
    }

    void keywords()
    {
        QCOMPARE(QByteArray(Command::toStr(BEGIN_SESSION)), QByteArray("BEGIN_SESSION"));
        QCOMPARE(QByteArray(Command::toStr(WATCH)), QByteArray("WATCH"));
        QCOMPARE(QByteArray(Command::toStr(GET_CONNECTIONS)), QByteArray("GET_CONNECTIONS"));
        // A value that names no command gives a null pointer, not an empty string, both above and
        // below the valid range.
        QVERIFY(Command::toStr(CommandType(21)) == nullptr);
        QVERIFY(Command::toStr(CommandType(-1)) == nullptr);
    }
};

// Supplies a main() without GUI, so the tests run without a display. The moc output is included
// after it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestV2Parser)
#include "tst_v2parser.moc"
