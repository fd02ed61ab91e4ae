#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

// One part's header as the structure reader gathered it (fields unfolded, first of a name wins).
struct MimePartHeader
{
    enum Role {
        Container, // a multipart whose parts follow
        Text, // its body is message text (plain)
        Html, // its body is message text (HTML)
        File, // its body is kept as a file: every other leaf
    };

    QByteArray type = "text/plain"; // "type/subtype", lower case
    QByteArray contentType; // raw values, unfolded
    QByteArray contentDisposition;
    QByteArray contentId;
    QByteArray transferEncoding = "7bit"; // lower case
    bool hasContentType = false;
    bool hasContentId = false;
    int depth = 0; // open multiparts around the part
    bool container = false; // a multipart whose parts follow (its boundary is open)
    bool tooDeep = false; // a multipart beyond the nesting cap: kept whole as one file

    Role role() const;
    // The disposition type in lower case ("attachment", "inline", or empty).
    QByteArray dispositionType() const;
    // The "filename" parameter of the disposition, else the "name" of the type; empty when neither.
    QString fileName() const;
    QByteArray charset() const;
    // An image that the HTML refers to by its Content-ID.
    bool isInline() const;
    bool isMessage() const { return type == "message/rfc822"; }
};

// Follows the MIME structure of a message line by line, as RFC 2045/2046 define it, and tells a
// Listener what each line is: header fields only in a part's header block (after the message
// start or a delimiter line, up to the first empty line or the first line that is no field),
// unfolded before they are read, names and values of type, disposition and transfer encoding
// without regard to case; a delimiter line is "--" boundary, "--" for the close, then optional
// blanks, and belongs to its own multipart or an enclosing one (a stack of open boundaries); an
// enclosing multipart's delimiter ends a part even inside its header block. Nesting stops at
// kMaxDepth open multiparts: a deeper multipart is one leaf. Memory is bounded: kept field
// values are capped and the stack is capped.
//
// A line longer than the line cutter's limit comes in pieces. It is judged by its first piece:
// a first piece of field-name characters alone is a field (its colon may come later), and a
// first piece that is a delimiter followed by blanks alone is that delimiter (the rest of the
// line is not looked at).
class MimeStructure
{
public:
    static constexpr int kMaxDepth = 100;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A line (or piece) of the header block of `part`; depth 0 is the message's own header.
        virtual void headerLine(
            const MimePartHeader& part, const char* data, int length, bool lineStarts, bool lineEnds)
            = 0;
        // The header of `part` ended: at its empty line (`atEmptyLine`, which is not passed on as
        // a line), or without one. A leaf's body or a multipart's preamble follows.
        virtual void partStarted(const MimePartHeader& part, bool atEmptyLine) = 0;
        // A line (or piece) of the current leaf's body.
        virtual void bodyLine(const char* data, int length, bool lineStarts, bool lineEnds) = 0;
        // A line (or piece) outside every part: the preamble or epilogue of a multipart, or an
        // mbox "From " line before the message.
        virtual void otherLine(const char* data, int length, bool lineStarts, bool lineEnds) = 0;
        // A delimiter of the open multipart `index` (0 is the outermost): the leaf before it and
        // every multipart opened inside it have ended; with `close`, that multipart too.
        virtual void delimiter(const char* data, int length, int index, bool close) = 0;
    };

    explicit MimeStructure(Listener* listener)
        : m_listener(listener)
    { }

    // Reads one line piece (without its line end). A line longer than the cutter's limit comes in
    // several pieces: only the first starts the line, only the last ends it.
    void feed(const char* data, int length, bool lineStarts = true, bool lineEnds = true);
    // The end of the input: a part still in its header block starts (without a body).
    void finish();
    // The multiparts open now.
    int openCount() const { return int(m_open.size()); }

private:
    enum State { Header, LeafBody, Preamble, Epilogue };
    // What the first piece of the line being read was: the pieces after it go the same way.
    enum Piece { FieldPiece, BodyPiece, OtherPiece, DelimiterPiece };
    struct Multipart
    {
        QByteArray boundary;
        bool digest = false;
    };

    void feedHeader(const char* data, int length, bool lineEnds);
    void feedOutside(const char* data, int length, bool lineEnds);
    void appendField(const char* data, int length);
    void startPart();
    void takeField();
    void endHeader(bool atEmptyLine);
    // The index of the open multipart this line delimits (-1 for none); `close` for "--" after it.
    int delimiterOf(const char* data, int length, bool* close) const;
    void takeDelimiter(int index, bool close, const char* data, int length);

    Listener* m_listener;
    State m_state = Header;
    Piece m_piece = BodyPiece;
    MimePartHeader m_part;
    std::vector<Multipart> m_open;
    QByteArray m_field; // the field being unfolded
    bool m_fieldTooLong = false;
    bool m_firstLine = true;
};

// Cuts text into lines as it arrives in blocks. A line ends at CR LF, at LF or at a lone CR, as
// RFC 5322 readers such as Python's email package accept them. A line longer than `maxLine` goes
// out in pieces of exactly `maxLine` bytes and a last one with the rest, whatever the blocks, so
// no more than about one block is ever held and a line reads the same however it arrived.
class MimeLineCutter
{
public:
    explicit MimeLineCutter(int maxLine)
        : m_maxLine(maxLine)
    { }

    // Hands every complete line (or piece) of `buffer` to `handler(data, length, lineStarts,
    // lineEnds)` and removes it; at `endOfInput` the rest goes too. A false handler result stops.
    template <typename Handler> bool cut(QByteArray* buffer, bool endOfInput, Handler&& handler)
    {
        const char* data = buffer->constData();
        const int size = buffer->size();
        int position = 0;
        // The next CR and LF at or after `position`, each found once per call: a block without
        // line ends is searched once, not once per line.
        int cr = -1;
        int lf = -1;
        bool going = true;
        while (going) {
            if (cr < position) {
                cr = find(data, position, size, '\r');
            }
            if (lf < position) {
                lf = find(data, position, size, '\n');
            }
            const int end = qMin(cr, lf);
            if (end == size) {
                break;
            }
            int next = end + 1;
            if (end == cr) {
                if (end + 1 == size && !endOfInput) {
                    break; // an LF may follow in the next block
                }
                if (end + 1 < size && data[end + 1] == '\n') {
                    next = end + 2;
                }
            }
            going = line(handler, data + position, end - position);
            position = next;
            m_endedWithLineBreak = true;
        }
        if (going && endOfInput) {
            if (position < size || m_inLongLine) {
                going = line(handler, data + position, size - position);
                m_endedWithLineBreak = false;
            }
            position = size;
        } else if (going) {
            // A CR at the very end waits for the byte after it; what stands before it may go.
            const int available = (size > position && data[size - 1] == '\r' ? size - 1 : size) - position;
            const int whole = available - available % m_maxLine;
            for (int done = 0; going && done < whole; done += m_maxLine) {
                going = piece(handler, data + position + done, m_maxLine, false);
            }
            position += whole;
        }
        buffer->remove(0, position);
        return going;
    }

    // The last line handed out ended with a line break (a body at the end of the input keeps it).
    bool endedWithLineBreak() const { return m_endedWithLineBreak; }

private:
    static int find(const char* data, int from, int size, char c)
    {
        const void* found = from < size ? std::memchr(data + from, c, size_t(size - from)) : nullptr;
        return found ? int(static_cast<const char*>(found) - data) : size;
    }

    // One whole line (the rest of one when pieces of it went already): pieces of m_maxLine as
    // long as that many bytes are left, as they would go when the line end is still to come.
    template<typename Handler> bool line(Handler& handler, const char* data, int length)
    {
        int done = 0;
        for (; length - done >= m_maxLine; done += m_maxLine) {
            if (!piece(handler, data + done, m_maxLine, false)) {
                return false;
            }
        }
        return piece(handler, data + done, length - done, true);
    }

    template <typename Handler> bool piece(Handler& handler, const char* data, int length, bool lineEnds)
    {
        const bool lineStarts = !m_inLongLine;
        m_inLongLine = !lineEnds;
        return handler(data, length, lineStarts, lineEnds);
    }

    int m_maxLine;
    bool m_inLongLine = false;
    bool m_endedWithLineBreak = false;
};
