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

// Follows the MIME structure of a message line by line, as RFC 2045/2046 define it: header
// fields only in a part's header block (after the message start or a delimiter line, up to the
// first empty line), unfolded before they are read, names and values of type, disposition and
// transfer encoding without regard to case; a delimiter line is "--" boundary, "--" for the
// close, then optional blanks, and belongs to its own multipart or an enclosing one (a stack of
// open boundaries). Nesting stops at kMaxDepth open multiparts: a deeper multipart is one leaf.
// Memory is bounded: kept field values are capped and the stack is capped.
//
// The splitter and the parser both read the message through this one reader, so they see the
// same parts.
class MimeStructure
{
public:
    static constexpr int kMaxDepth = 100;

    enum LineKind {
        HeaderLine, // a line of a part's header block
        HeaderEnd, // the empty line that ends a header block: part() is the part whose body follows
        BodyLine, // a line of a leaf's body
        OtherLine, // a preamble or epilogue line of a multipart
        Delimiter, // a delimiter or close-delimiter line: the leaf body before it (if any) has ended
    };

    // Reads one line piece (without its CR LF). A line longer than a block comes in several
    // pieces: only the first starts the line, only the last ends it.
    LineKind feed(const char* data, int length, bool lineStarts = true, bool lineEnds = true);

    // A header block that ended at a line that is no header field (the line is a body line): the
    // last feed() returned HeaderEnd for it, and the caller handles that line as a body line too.
    bool headerEndedByBodyLine() const { return m_headerEndedByBodyLine; }
    const MimePartHeader& part() const { return m_part; }
    bool inLeafBody() const { return m_state == LeafBody; }
    // After a Delimiter: the depth of the parts of the multipart it belongs to.
    int delimiterDepth() const { return m_delimiterDepth; }
    // After a Delimiter: the part before it ended inside its header block (it has no body);
    // endedPart() describes it.
    bool partEndedInHeader() const { return m_endedInHeader; }
    const MimePartHeader& endedPart() const { return m_endedPart; }
    // At the end of the input: true when a part is still in its header block (it has no body);
    // part() then describes it.
    bool finish();

private:
    enum State { Header, LeafBody, Preamble, Epilogue };
    struct Multipart
    {
        QByteArray boundary;
        bool digest = false;
    };

    void startPart();
    void takeField();
    void endHeader();
    // The index of the open multipart this line delimits (-1 for none); `close` for "--" after it.
    int delimiterOf(const char* data, int length, bool* close) const;

    State m_state = Header;
    MimePartHeader m_part;
    std::vector<Multipart> m_open;
    QByteArray m_field; // the field being unfolded
    bool m_fieldTooLong = false;
    bool m_headerEndedByBodyLine = false;
    bool m_endedInHeader = false;
    MimePartHeader m_endedPart;
    int m_delimiterDepth = 0;
    bool m_firstLine = true;
};

// Cuts text into lines ended by CR LF (a lone LF is part of a line) as it arrives in blocks; a
// line longer than `maxLine` goes out in pieces, so no more than about one block is ever held.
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
        int search = 0;
        bool going = true;
        while (going) {
            const void* found = search < size ? std::memchr(data + search, '\n', size_t(size - search)) : nullptr;
            if (!found) {
                break;
            }
            const int lf = int(static_cast<const char*>(found) - data);
            if (lf == position || data[lf - 1] != '\r') {
                search = lf + 1;
                continue;
            }
            going = piece(handler, data + position, lf - 1 - position, true);
            m_endedWithLineBreak = true;
            position = lf + 1;
            search = position;
        }
        const int rest = size - position;
        if (going && endOfInput) {
            if (rest > 0 || m_inLongLine) {
                going = piece(handler, data + position, rest, true);
            }
            position = size;
        } else if (going && rest > m_maxLine) {
            // The last byte may be the CR of the line's CR LF.
            going = piece(handler, data + position, rest - 1, false);
            position = size - 1;
        }
        buffer->remove(0, position);
        return going;
    }

    // The last line handed out ended with CR LF (a body at the end of the input keeps that line end).
    bool endedWithLineBreak() const { return m_endedWithLineBreak; }

private:
    template <typename Handler> bool piece(Handler& handler, const char* data, int length, bool lineEnds)
    {
        const bool lineStarts = !m_inLongLine;
        m_inLongLine = !lineEnds;
        m_endedWithLineBreak = false;
        return handler(data, length, lineStarts, lineEnds);
    }

    int m_maxLine;
    bool m_inLongLine = false;
    bool m_endedWithLineBreak = false;
};
