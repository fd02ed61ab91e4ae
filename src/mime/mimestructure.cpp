#include "mime/mimestructure.h"

#include "mime/headerwords.h"

#include <cstring>

namespace {
// Longer field values are cut: nothing the reader keeps needs more.
constexpr int kMaxFieldLength = 64 * 1024;
// Longer than any header line may be: a longer boundary could not be told from a long body line.
constexpr int kMaxBoundaryLength = 998;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// "name:" with a name of printable characters other than the colon (as RFC 5322 field names); a
// first piece of such characters alone may still get its colon.
bool isFieldLine(const char* data, int length, bool lineEnds)
{
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == ':') {
            return true;
        }
        if (c < 33 || c > 126) {
            return false;
        }
    }
    return !lineEnds;
}

QByteArray firstToken(const QByteArray& value)
{
    int end = 0;
    while (end < value.size() && value.at(end) != ';' && value.at(end) != '(') {
        ++end;
    }
    return value.left(end).trimmed().toLower();
}

// "type/subtype" in lower case with the blanks around "/" removed; empty when it is no type.
QByteArray mediaType(const QByteArray& value)
{
    const QByteArray token = firstToken(value);
    const int slash = token.indexOf('/');
    if (slash <= 0 || slash != token.lastIndexOf('/')) {
        return QByteArray();
    }
    const QByteArray type = token.left(slash).trimmed();
    const QByteArray subtype = token.mid(slash + 1).trimmed();
    if (type.isEmpty() || subtype.isEmpty() || type.contains(' ') || subtype.contains(' ')) {
        return QByteArray();
    }
    return type + '/' + subtype;
}
} // namespace

QByteArray MimePartHeader::dispositionType() const
{
    return firstToken(contentDisposition);
}

QString MimePartHeader::fileName() const
{
    QString name = parameterText(contentDisposition, "filename");
    if (name.isEmpty()) {
        name = parameterText(contentType, "name");
    }
    return name;
}

QByteArray MimePartHeader::charset() const
{
    return parameterText(contentType, "charset").trimmed().toLatin1();
}

bool MimePartHeader::isInline() const
{
    // Other parts with a Content-ID (patches, signatures) are files: no HTML shows them.
    return hasContentId && dispositionType() != "attachment" && type.startsWith("image/");
}

MimePartHeader::Role MimePartHeader::role() const
{
    if (container) {
        return Container;
    }
    if (tooDeep || dispositionType() == "attachment" || !fileName().isEmpty()) {
        return File;
    }
    if (type == "text/plain" || type == "message/delivery-status" || type == "text/rfc822-headers") {
        return Text;
    }
    if (type == "text/html") {
        return Html;
    }
    // A multipart without a boundary to split it has no parts: its body is text (RFC 2046 5.1.1
    // makes the boundary mandatory; readers show what stands there).
    return type.startsWith("multipart/") ? Text : File;
}

void MimeStructure::feed(const char* data, int length, bool lineStarts, bool lineEnds)
{
    if (!lineStarts) {
        switch (m_piece) {
        case FieldPiece:
            appendField(data, length);
            m_listener->headerLine(m_part, data, length, false, lineEnds);
            return;
        case BodyPiece:
            m_listener->bodyLine(data, length, false, lineEnds);
            return;
        case OtherPiece:
            m_listener->otherLine(data, length, false, lineEnds);
            return;
        case DelimiterPiece:
            return; // the rest of a delimiter line
        }
    }
    const bool firstLine = m_firstLine;
    m_firstLine = false;
    if (m_state != Header) {
        feedOutside(data, length, lineEnds);
    } else if (firstLine && length >= 5 && std::memcmp(data, "From ", 5) == 0) {
        // An mbox separator line before the header.
        m_piece = OtherPiece;
        m_listener->otherLine(data, length, true, lineEnds);
    } else {
        feedHeader(data, length, lineEnds);
    }
}

void MimeStructure::feedHeader(const char* data, int length, bool lineEnds)
{
    bool close = false;
    const int index = delimiterOf(data, length, &close);
    if (index >= 0) {
        // An enclosing multipart's delimiter ends the part inside its header: it has no body.
        endHeader(false);
        takeDelimiter(index, close, data, length);
        return;
    }
    if (length == 0) {
        endHeader(true);
        return;
    }
    const bool folded = isBlank(data[0]);
    if (folded || isFieldLine(data, length, lineEnds)) {
        if (folded) {
            // A folded line goes on the field before it: unfolding removes only the line break.
            appendField(data, length);
        } else {
            takeField();
            // A field longer than the cap keeps its beginning.
            m_field = QByteArray(data, qMin(length, kMaxFieldLength));
            m_fieldTooLong = length > kMaxFieldLength;
        }
        m_piece = FieldPiece;
        m_listener->headerLine(m_part, data, length, true, lineEnds);
        return;
    }
    // No field and no empty line: the header block ends, and this line is the first of the body
    // (or of the preamble, where it may be the multipart's own first delimiter).
    endHeader(false);
    feedOutside(data, length, lineEnds);
}

void MimeStructure::feedOutside(const char* data, int length, bool lineEnds)
{
    bool close = false;
    const int index = delimiterOf(data, length, &close);
    if (index >= 0) {
        takeDelimiter(index, close, data, length);
    } else if (m_state == LeafBody) {
        m_piece = BodyPiece;
        m_listener->bodyLine(data, length, true, lineEnds);
    } else {
        m_piece = OtherPiece;
        m_listener->otherLine(data, length, true, lineEnds);
    }
}

void MimeStructure::finish()
{
    if (m_state == Header) {
        endHeader(false);
    }
}

int MimeStructure::delimiterOf(const char* data, int length, bool* close) const
{
    if (length < 2 || data[0] != '-' || data[1] != '-' || m_open.empty()) {
        return -1;
    }
    int end = length;
    while (end > 2 && isBlank(data[end - 1])) {
        --end;
    }
    const char* text = data + 2;
    const int size = end - 2;
    // The innermost multipart first: a boundary belongs to the multipart that declared it.
    for (int i = int(m_open.size()) - 1; i >= 0; --i) {
        const QByteArray& boundary = m_open[size_t(i)].boundary;
        const int b = boundary.size();
        if (size == b && std::memcmp(text, boundary.constData(), size_t(b)) == 0) {
            *close = false;
            return i;
        }
        if (size == b + 2 && std::memcmp(text, boundary.constData(), size_t(b)) == 0 && text[b] == '-'
            && text[b + 1] == '-') {
            *close = true;
            return i;
        }
    }
    return -1;
}

void MimeStructure::takeDelimiter(int index, bool close, const char* data, int length)
{
    m_piece = DelimiterPiece;
    m_open.resize(size_t(index) + 1);
    m_listener->delimiter(data, length, index, close);
    if (close) {
        m_open.pop_back();
        m_state = Epilogue;
    } else {
        startPart();
    }
}

void MimeStructure::startPart()
{
    const bool digest = !m_open.empty() && m_open.back().digest;
    m_part = MimePartHeader();
    m_part.depth = int(m_open.size());
    if (digest) {
        m_part.type = "message/rfc822"; // the default inside a digest (RFC 2046 5.1.5)
    }
    m_state = Header;
    m_field.clear();
    m_fieldTooLong = false;
}

void MimeStructure::appendField(const char* data, int length)
{
    if (!m_fieldTooLong && m_field.size() + length <= kMaxFieldLength) {
        m_field.append(data, length);
    } else {
        m_fieldTooLong = true;
    }
}

void MimeStructure::takeField()
{
    const QByteArray field = m_field;
    m_field.clear();
    m_fieldTooLong = false;
    const int colon = field.indexOf(':');
    if (colon < 0) {
        return; // none, or a name longer than the cap
    }
    const QByteArray name = field.left(colon).trimmed().toLower();
    const QByteArray value = field.mid(colon + 1).trimmed();
    // The first field of a name counts.
    if (name == "content-type" && !m_part.hasContentType) {
        m_part.hasContentType = true;
        m_part.contentType = value;
        const QByteArray type = mediaType(value);
        // A type that cannot be read is text/plain (RFC 2045 5.2).
        m_part.type = type.isEmpty() ? QByteArray("text/plain") : type;
    } else if (name == "content-disposition" && m_part.contentDisposition.isEmpty()) {
        m_part.contentDisposition = value;
    } else if (name == "content-transfer-encoding" && m_part.transferEncoding == "7bit") {
        const QByteArray encoding = firstToken(value);
        if (!encoding.isEmpty()) {
            m_part.transferEncoding = encoding;
        }
    } else if (name == "content-id" && !m_part.hasContentId) {
        m_part.hasContentId = true;
        m_part.contentId = value;
    }
}

void MimeStructure::endHeader(bool atEmptyLine)
{
    takeField();
    m_state = LeafBody;
    if (m_part.type.startsWith("multipart/")) {
        const QByteArray boundary = parameterText(m_part.contentType, "boundary").toUtf8();
        if (!boundary.isEmpty() && boundary.size() <= kMaxBoundaryLength) {
            if (int(m_open.size()) >= kMaxDepth) {
                m_part.tooDeep = true;
            } else {
                m_open.push_back({ boundary, m_part.type == "multipart/digest" });
                m_part.container = true;
                m_state = Preamble;
            }
        }
    }
    m_listener->partStarted(m_part, atEmptyLine);
}
