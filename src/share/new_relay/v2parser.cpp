/*
 * Writes relay commands as text lines and parses them back with a byte-driven state machine, both
 * led by one table of keywords and argument kinds. feed() walks a block, collects arguments in
 * m_args and queues a Command when the line, or the payload after it, is complete. What a block
 * leaves unfinished stays in State, so the next call resumes in the middle of a word, number or
 * payload. A bad line is dropped up to its LF and parsing goes on with the next one, while the
 * error fields describe the last error met in the block.
 */
#include "share/new_relay/v2parser.h"

#include <cstring>
#include <limits>

namespace Relay {
namespace V2 {

namespace {

// Argument kinds: n number, t token, f flag, l payload length (kept out of the arguments).
struct Signature
{
    const char* keyword;
    const char* kinds; // null: never accepted from the wire
    // Kinds beyond this count are optional, and a payload length counts as one. OK, with two kinds
    // and a minimum of 0, takes no number, one or two.
    int minArgs;
};

// The position of an entry is its CommandType value: toStr() indexes the table by type, and the
// parser casts the index found back to a type. An entry added, moved or removed here needs the
// same change in the enum.
const Signature kSignatures[] = {
    { "BEGIN_SESSION", "n", 0 },
    { "CLOSED", "n", 1 },
    { "CODE", nullptr, 0 },
    { "CONNECT_TO", "ntn", 2 },
    { "CONNECTED", "ntn", 2 },
    { "CONNECTION", "nf", 2 },
    { "DATA", "nl", 2 },
    { "DISCONNECT", "n", 1 },
    { "DISCONNECTED", "n", 1 },
    { "ERROR", "nl", 2 },
    { "FAIL", "ln", 1 },
    { "GET_CLIENTS", nullptr, 0 },
    { "GET_CONNECTIONS", nullptr, 0 },
    { "HELLO", "n", 1 },
    { "KEEP_ALIVE", "", 0 },
    { "KEEP", "", 0 },
    { "OK", "nn", 0 },
    { "PEER_ERROR", "nl", 2 },
    { "QUIT", "", 0 },
    { "TRANS", "nf", 2 },
    { "WATCH", "n", 1 },
};

constexpr int kCommandCount = int(sizeof(kSignatures) / sizeof(kSignatures[0]));
// The length of GET_CONNECTIONS, the longest keyword in the table. It also bounds State::word, so
// a longer keyword needs a larger value.
constexpr int kMaxKeywordLength = 15;
constexpr int kMaxFlagLength = 4;

const char* const kSyntaxError = "Syntax error";
const char* const kOverflowError = "Integer overflow (64-bit unsigned)";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isKeywordStart(char c)
{
    // strchr also finds the terminating NUL of its string, so without the second test a zero byte
    // would pass as a keyword start. G is absent because the GET_ commands are not accepted from
    // the wire; a new keyword needs its first letter here.
    return std::strchr("BCDEFHKOPQTW", c) != nullptr && c != '\0';
}

int lookupKeyword(const char* word, int length)
{
    for (int i = 0; i < kCommandCount; ++i) {
        const Signature& sig = kSignatures[i];
        // The lengths are compared first, so KEEP is not taken for the beginning of KEEP_ALIVE.
        if (sig.kinds && int(std::strlen(sig.keyword)) == length && std::memcmp(sig.keyword, word, length) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

Command::Command(CommandType type)
    : m_type(type)
{ }

Command::Command(CommandType type, const QList<QVariant>& args)
    : m_type(type)
    , m_args(args)
{ }

const char* Command::toStr(CommandType type)
{
    const int index = int(type);
    return index >= 0 && index < kCommandCount ? kSignatures[index].keyword : nullptr;
}

bool Command::isPayloadCommand(CommandType type)
{
    return type == DATA || type == ERROR || type == FAIL || type == PEER_ERROR;
}

// Arguments are written as they stand and no payload length is added, so the caller lists it
// before the bytes: DATA with 7, 3 and abc goes out as "DATA: 7 3", an LF and abc. A parsed
// command lacks that length in its arguments and cannot be sent on unchanged.
bool Command::serialize(QIODevice* device) const
{
    const char* keyword = toStr(m_type);
    if (!keyword || !device) {
        return false;
    }
    QByteArray line(keyword);
    if (!m_args.isEmpty()) {
        line += ':';
    }
    const bool payload = isPayloadCommand(m_type);
    for (int i = 0; i < m_args.size(); ++i) {
        const QVariant& arg = m_args.at(i);
        if (payload && i == m_args.size() - 1) {
            line += '\n';
            const QByteArray bytes = arg.toByteArray();
            // If the line is not taken in full, the payload is not attempted. False can therefore
            // mean that part of the command is already on the device.
            return device->write(line) == line.size() && device->write(bytes) == bytes.size();
        }
        line += ' ';
        if (arg.userType() == QMetaType::Bool) {
            line += arg.toBool() ? "OK" : "FAIL";
        } else if (arg.userType() == QMetaType::QByteArray) {
            // A token has to be a QByteArray. A QString would fall through to the number branch,
            // where text that is no number becomes 0.
            line += arg.toByteArray();
        } else {
            line += QByteArray::number(arg.value<quint64>());
        }
    }
    line += '\n';
    return device->write(line) == line.size();
}

struct ProtocolParser::State
{
    enum Position {
        LineStart,
        Keyword,
        Colon,
        ArgStart,
        BetweenArgs,
        Number,
        Token,
        Flag,
        Payload,
        SkipLine,
        SkipPayload
    };

    Position position = LineStart;
    char word[kMaxKeywordLength + 1] = {};
    int wordLength = 0;
    int type = 0;
    // Counts the kinds passed, the payload length included, so it can run ahead of the number of
    // collected arguments.
    int argIndex = 0;
    quint64 number = 0;
    quint64 payloadLength = 0;
    quint64 payloadTaken = 0;
    // Like lineStart, an offset into the current block only. feed() resets both to 0, which is
    // where a token or line begun in an earlier block continues.
    qint64 start = 0;
    qint64 tokenLength = 0;
    // Set while buffer holds the part of a token that came in earlier blocks.
    bool pending = false;
    QByteArray buffer;
    qint64 lineStart = 0;
};

ProtocolParser::ProtocolParser()
    : m_state(new State)
{ }

// Defined here because QScopedPointer needs the complete State to delete it, and the header only
// declares that type.
ProtocolParser::~ProtocolParser() = default;

void ProtocolParser::pushCommand(CommandType type)
{
    m_commands.enqueue(Command(type, m_args));
    // The next line has to start with no arguments, or it would inherit these.
    m_args.clear();
}

void ProtocolParser::setError(const QString& message)
{
    m_error = true;
    m_errorMessage = message;
}

void ProtocolParser::feed(const char* data, qint64 size)
{
    State& s = *m_state;
    m_error = false;
    m_errorLine.clear();
    m_errorMessage.clear();
    s.lineStart = 0;
    s.start = 0;

    qint64 i = 0;

    // Rejects the current line at byte i; an LF there ends it at once.
    auto lineError = [&](const char* message) {
        setError(QString::fromLatin1(message));
        m_args.clear();
        s.pending = false;
        s.buffer.clear();
        // The LF must not be left to SkipLine: i steps past it below, so the search would run to
        // the next LF and swallow a good line.
        if (data[i] == '\n') {
            m_errorLine = QByteArray(data + s.lineStart, i - s.lineStart);
            s.position = State::LineStart;
        } else {
            s.position = State::SkipLine;
        }
        ++i;
    };

    // Runs with i on the LF. All payload commands require their length argument, so payloadLength
    // has been set by this very line and is no remnant of an earlier one.
    auto completeLine = [&]() {
        const CommandType type = CommandType(s.type);
        if (!Command::isPayloadCommand(type)) {
            pushCommand(type);
            s.position = State::LineStart;
        } else if (s.payloadLength > kMaxChunkLength) {
            // Skipped by count, never buffered, so its bytes cannot pass for commands.
            setError(QStringLiteral("Maximum data chunk len is %1").arg(kMaxChunkLength));
            m_errorLine = QByteArray(data + s.lineStart, i - s.lineStart);
            m_args.clear();
            s.payloadTaken = 0;
            s.position = State::SkipPayload;
        } else if (s.payloadLength == 0) {
            // Queued at once: the Payload state runs only when another byte is there, so an empty
            // payload would otherwise wait for the next command to arrive.
            m_args << QByteArray("");
            pushCommand(type);
            s.position = State::LineStart;
        } else {
            s.payloadTaken = 0;
            s.position = State::Payload;
        }
        ++i;
    };

    // Runs on the first character of an argument. The kind expected at this position decides which
    // characters are valid and which state reads the rest.
    auto beginArg = [&](char c) {
        const char* kinds = kSignatures[s.type].kinds;
        if (s.argIndex >= int(std::strlen(kinds))) {
            lineError(kSyntaxError);
            return;
        }
        switch (kinds[s.argIndex]) {
        case 'n':
        case 'l':
            if (!isDigit(c)) {
                lineError(kSyntaxError);
                return;
            }
            s.number = quint64(c - '0');
            s.position = State::Number;
            break;
        case 't':
            if (!isDigit(c) && !isLetter(c)) {
                lineError(kSyntaxError);
                return;
            }
            s.buffer.clear();
            s.pending = false;
            s.start = i;
            s.tokenLength = 1;
            s.position = State::Token;
            break;
        default:
            if (!isLetter(c)) {
                lineError(kSyntaxError);
                return;
            }
            s.word[0] = c;
            s.wordLength = 1;
            s.position = State::Flag;
            break;
        }
        ++i;
    };

    // Called on the blank or LF that ends an argument.
    auto endArg = [&](char c) {
        const char* kinds = kSignatures[s.type].kinds;
        switch (kinds[s.argIndex]) {
        case 'n':
            m_args << QVariant::fromValue<quint64>(s.number);
            break;
        case 'l':
            // Kept aside, so the payload is always the last argument. "FAIL: 3 7" followed by abc
            // yields the arguments 7 and abc.
            s.payloadLength = s.number;
            break;
        case 't':
            if (s.pending) {
                s.buffer.append(data, int(i));
                m_args << s.buffer;
                s.buffer.clear();
                s.pending = false;
            } else {
                m_args << QByteArray(data + s.start, int(i - s.start));
            }
            break;
        default: {
            const QByteArray flag(s.word, s.wordLength);
            if (flag != "OK" && flag != "FAIL") {
                lineError(kSyntaxError);
                return;
            }
            m_args << QVariant(flag == "OK");
            break;
        }
        }
        ++s.argIndex;
        if (c == ' ') {
            // A blank after the last possible argument is an error, and one before an optional
            // argument that never comes fails at the LF, so no line may end in a blank.
            if (s.argIndex >= int(std::strlen(kinds))) {
                lineError(kSyntaxError);
                return;
            }
            s.position = State::BetweenArgs;
            ++i;
        } else if (s.argIndex < kSignatures[s.type].minArgs) {
            lineError(kSyntaxError);
        } else {
            completeLine();
        }
    };

    // Each pass consumes at least one byte, whichever state it is in, so the loop ends for any
    // input.
    while (i < size) {
        const char c = data[i];
        switch (s.position) {
        case State::LineStart:
            if (c == '\n') {
                ++i;
                break;
            }
            s.lineStart = i;
            if (!isKeywordStart(c)) {
                lineError(kSyntaxError);
                break;
            }
            s.word[0] = c;
            s.wordLength = 1;
            s.position = State::Keyword;
            ++i;
            break;
        case State::Keyword:
            if ((c >= 'A' && c <= 'Z') || c == '_') {
                // Checked before the store, which keeps the index inside word.
                if (s.wordLength >= kMaxKeywordLength) {
                    lineError(kSyntaxError);
                    break;
                }
                s.word[s.wordLength++] = c;
                ++i;
            } else if (c == ':' || c == '\n') {
                const int type = lookupKeyword(s.word, s.wordLength);
                if (type < 0) {
                    lineError(kSyntaxError);
                    break;
                }
                s.type = type;
                s.argIndex = 0;
                const Signature& sig = kSignatures[type];
                // A keyword may end its line without a colon only if it requires no argument. With
                // a colon an argument has to follow, so "KEEP:" is refused.
                if (c == '\n') {
                    if (sig.minArgs > 0) {
                        lineError(kSyntaxError);
                    } else {
                        completeLine();
                    }
                } else if (sig.kinds[0] == '\0') {
                    lineError(kSyntaxError);
                } else {
                    s.position = State::Colon;
                    ++i;
                }
            } else {
                lineError(kSyntaxError);
            }
            break;
        case State::Colon:
            if (c != ' ') {
                lineError(kSyntaxError);
                break;
            }
            s.position = State::ArgStart;
            ++i;
            break;
        case State::ArgStart:
        case State::BetweenArgs:
            if (c == ' ') {
                ++i;
            } else if (c == '\n') {
                lineError(kSyntaxError);
            } else {
                beginArg(c);
            }
            break;
        case State::Number:
            if (isDigit(c)) {
                const quint64 digit = quint64(c - '0');
                // Tests before multiplying, as the product itself could wrap. With
                // 1844674407370955161 read so far, a 5 gives exactly the largest 64-bit value and
                // is accepted, while a 6 lowers the bound to 1844674407370955160 and is refused.
                if (s.number > (std::numeric_limits<quint64>::max() - digit) / 10) {
                    lineError(kOverflowError);
                    break;
                }
                s.number = s.number * 10 + digit;
                ++i;
            } else if (c == ' ' || c == '\n') {
                endArg(c);
            } else {
                lineError(kSyntaxError);
            }
            break;
        case State::Token:
            if (isDigit(c) || isLetter(c)) {
                // Counted across blocks, so a token that never ends cannot make the buffer grow
                // without limit.
                if (++s.tokenLength > qint64(kMaxChunkLength)) {
                    lineError(kSyntaxError);
                    break;
                }
                ++i;
            } else if (c == ' ' || c == '\n') {
                endArg(c);
            } else {
                lineError(kSyntaxError);
            }
            break;
        case State::Flag:
            // A fifth letter matches neither branch and ends as a syntax error.
            if (isLetter(c) && s.wordLength < kMaxFlagLength) {
                s.word[s.wordLength++] = c;
                ++i;
            } else if (c == ' ' || c == '\n') {
                endArg(c);
            } else {
                lineError(kSyntaxError);
            }
            break;
        case State::Payload: {
            const quint64 remaining = s.payloadLength - s.payloadTaken;
            const qint64 take = qint64(qMin<quint64>(remaining, quint64(size - i)));
            // A payload that lies wholly in this block is copied once, straight into the
            // arguments. Otherwise it is gathered: for 5 bytes arriving as 2 and 3, the first pass
            // buffers 2 and the second completes the argument as 2 + 3 reaches 5.
            if (s.payloadTaken == 0 && quint64(take) == remaining) {
                m_args << QByteArray(data + i, int(take));
            } else {
                if (s.payloadTaken == 0) {
                    s.buffer.clear();
                    s.buffer.reserve(int(s.payloadLength));
                }
                s.buffer.append(data + i, int(take));
                if (s.payloadTaken + quint64(take) == s.payloadLength) {
                    m_args << s.buffer;
                    s.buffer = QByteArray();
                }
            }
            s.payloadTaken += quint64(take);
            i += take;
            if (s.payloadTaken == s.payloadLength) {
                pushCommand(CommandType(s.type));
                s.position = State::LineStart;
            }
            break;
        }
        case State::SkipLine: {
            const void* lf = std::memchr(data + i, '\n', size_t(size - i));
            if (!lf) {
                i = size;
                break;
            }
            const qint64 end = static_cast<const char*>(lf) - data;
            // If the line began in an earlier block, lineStart is 0 and only the part in this
            // block is reported.
            m_errorLine = QByteArray(data + s.lineStart, int(end - s.lineStart));
            s.position = State::LineStart;
            i = end + 1;
            break;
        }
        case State::SkipPayload: {
            const quint64 remaining = s.payloadLength - s.payloadTaken;
            const qint64 take = qint64(qMin<quint64>(remaining, quint64(size - i)));
            s.payloadTaken += quint64(take);
            i += take;
            if (s.payloadTaken == s.payloadLength) {
                s.position = State::LineStart;
            }
            break;
        }
        }
    }

    // The caller's block may be gone by the next call, so the token's bytes are copied out. For
    // "CONNECT_TO: 4 we" and then "b 9", we is saved here and b is appended at the blank. Numbers,
    // keywords and flags need no such step, as State holds them already.
    if (s.position == State::Token) {
        if (!s.pending) {
            s.buffer.clear();
        }
        s.buffer.append(data + s.start, int(size - s.start));
        s.pending = true;
    }
}

} // namespace V2
} // namespace Relay
