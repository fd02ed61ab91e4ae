/*
 * Runs the POP3 commands whose answers need little state: those with a single status line and the
 * multi-line listings. In both, state 0 sends the command and later states consume the answer
 * until succeed() or a failure ends the reply through finish(). A listing is fed by two ways that
 * meet in readLine(): single lines through dialog() and received blocks through takeLines(), which
 * leaves the end line and an incomplete last line for later. The subclasses store the values
 * handed to accepted() or addEntry().
 */
#include "protocols/qxtpop3replyimpl_p.h"

#include "protocols/qxtpop3reply_p.h"
#include "share/tools/log/logger.h"

#include <cstring>

namespace {
Log::Logger l("QxtPop3");

// Status lines are short; a longer one is cut before it reaches the log.
constexpr int kLoggedStatusLength = 200;

// The blanks that QByteArray::simplified() takes out.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* from, const char* end)
{
    while (from < end && isBlank(*from)) {
        ++from;
    }
    return from;
}

const char* skipWord(const char* from, const char* end)
{
    while (from < end && !isBlank(*from)) {
        ++from;
    }
    return from;
}

// A word read as a decimal number, 0 when it is none (as QByteArray::toInt() reads it).
int wordNumber(const char* word, int length)
{
    constexpr int kPlainDigits = 9; // fits an int whatever they are
    // Short words of plain digits are read without a copy: "120" goes 1, 12, 120. Another
    // character sets value to -1, which stops the loop and leaves the word to toInt(), so that
    // "-5" still gives -5 and "12a" gives 0. Empty and longer words go there directly.
    if (length > 0 && length <= kPlainDigits) {
        int value = 0;
        for (int i = 0; i < length && value >= 0; ++i) {
            const char c = word[i];
            value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : -1;
        }
        if (value >= 0) {
            return value;
        }
    }
    return QByteArray(word, length).toInt();
}
} // namespace

QxtPop3ReplyImpl::QxtPop3ReplyImpl(QxtPop3ReplyPrivate& reply)
    : m_reply(reply)
{
}

QxtPop3ReplyImpl::~QxtPop3ReplyImpl() = default;

QByteArray QxtPop3ReplyImpl::buildCmd(QByteArray cmd, QByteArray arg)
{
    return cmd + ' ' + arg + "\r\n";
}

bool QxtPop3ReplyImpl::isAnswerOK(const QByteArray& line)
{
    return line.startsWith("+OK");
}

void QxtPop3ReplyImpl::succeed()
{
    m_reply.finish(QxtPop3Reply::OK);
}

void QxtPop3ReplyImpl::failWith(const QByteArray& line)
{
    // With its size: a NUL in the line does not end it.
    const QByteArray simplified = line.simplified();
    fail(QString::fromLatin1(simplified.constData(), simplified.size()));
}

void QxtPop3ReplyImpl::fail(const QString& error)
{
    m_reply.finish(QxtPop3Reply::Failed, error);
}

void QxtPop3ReplyImpl::logStatus(const char* command, const QByteArray& line) const
{
    l.debug(&m_reply) << command << "answered" << line.simplified().left(kLoggedStatusLength);
}

QxtPop3CommandReplyImpl::QxtPop3CommandReplyImpl(
    QxtPop3ReplyPrivate& reply, const QByteArray& command, const QByteArray& argument, Acceptance acceptance)
    : QxtPop3ReplyImpl(reply)
    , m_command(command)
    , m_argument(argument)
    , m_acceptance(acceptance)
{
}

QByteArray QxtPop3CommandReplyImpl::dialog(QByteArray line)
{
    if (m_state == 0) {
        m_state = 1;
        return buildCmd(m_command, m_argument);
    }
    // An empty line is no answer; with AnyAnswer it would otherwise end the reply as a success.
    if (line.isEmpty()) {
        return QByteArray();
    }
    logStatus(m_command.constData(), line);
    if (m_acceptance == AnyAnswer || isAnswerOK(line)) {
        // Runs before succeed(), so that a subclass holds its values by the time the reply ends.
        accepted(line);
        succeed();
    } else {
        failWith(line);
    }
    return QByteArray();
}

QxtPop3StatReplyImpl::QxtPop3StatReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3CommandReplyImpl(reply, "STAT", QByteArray())
{
}

void QxtPop3StatReplyImpl::accepted(const QByteArray& line)
{
    // "+OK 3 1200" gives count 3 and size 1200. A missing or unreadable word gives 0, so -1
    // remains only while no answer was accepted.
    const QList<QByteArray> words = line.simplified().split(' ');
    count = words.value(1).toInt();
    size = words.value(2).toInt();
}

QxtPop3ListingReplyImpl::QxtPop3ListingReplyImpl(QxtPop3ReplyPrivate& reply, const QByteArray& command)
    : QxtPop3ReplyImpl(reply)
    , m_command(command)
{
}

QByteArray QxtPop3ListingReplyImpl::dialog(QByteArray line)
{
    switch (m_state) {
    case 0:
        m_state = 1;
        return buildCmd(m_command, QByteArray());
    case 1:
        if (line.isEmpty()) {
            break;
        }
        logStatus(m_command.constData(), line);
        if (isAnswerOK(line)) {
            m_state = 2;
        } else {
            failWith(line);
        }
        break;
    default:
        // The line still has its CR LF here; readLine() treats both as blanks. Unusable lines are
        // passed over without failing the listing.
        if (readLine(line.constData(), line.constData() + line.size()) == End) {
            succeed();
        }
        break;
    }
    return QByteArray();
}

int QxtPop3ListingReplyImpl::takeLines(const char* data, int size)
{
    // Until the status line was accepted, lines must go through dialog(), which alone can refuse
    // the command.
    if (m_state != 2) {
        return 0;
    }
    const char* const end = data + size;
    const char* next = data;
    while (next < end) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(next, '\n', size_t(end - next)));
        // The end line goes through dialog(), which ends the reply.
        if (!lineEnd || readLine(next, lineEnd) == End) {
            break;
        }
        next = lineEnd + 1;
    }
    // Counts the consumed lines with their line ends: for "1 120\r\n2 90\r\n.\r\n" it is 7 + 6 =
    // 13, and the three bytes of the end line stay.
    return int(next - data);
}

QxtPop3ListingReplyImpl::Line QxtPop3ListingReplyImpl::readLine(const char* begin, const char* end)
{
    const char* const first = skipBlanks(begin, end);
    const char* const firstEnd = skipWord(first, end);
    // The first word must be exactly one dot; a longer word that starts with a dot is read as an
    // entry.
    if (firstEnd - first == 1 && *first == '.') {
        return End;
    }
    const char* const second = skipBlanks(firstEnd, end);
    const char* const secondEnd = skipWord(second, end);
    // A line without its second word carries nothing usable.
    if (second == secondEnd) {
        return Unusable;
    }
    addEntry(wordNumber(first, int(firstEnd - first)), second, int(secondEnd - second));
    return Entry;
}

QxtPop3ListReplyImpl::QxtPop3ListReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3ListingReplyImpl(reply, "LIST")
{
}

void QxtPop3ListReplyImpl::addEntry(int id, const char* second, int length)
{
    QxtPop3Reply::MessageInfo info;
    info.id = id;
    info.size = wordNumber(second, length);
    list.append(info);
}

QxtPop3UidlReplyImpl::QxtPop3UidlReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3ListingReplyImpl(reply, "UIDL")
{
}

void QxtPop3UidlReplyImpl::addEntry(int id, const char* second, int length)
{
    QxtPop3Reply::UidlListing::Entry entry;
    entry.id = id;
    // Taken before the append, as the uids lie end to end in one array: "abc" and "de" get offsets
    // 0 and 3, with lengths 3 and 2.
    entry.offset = listing.uids.size();
    entry.length = length;
    listing.uids.append(second, length);
    listing.entries.append(entry);
}
