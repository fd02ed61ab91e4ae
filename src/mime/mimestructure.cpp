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

// "name:" with a name of printable characters other than the colon (as RFC 5322 field names).
bool isFieldLine(const char* data, int length)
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
    return false;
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
    if (dispositionType() == "attachment" || !fileName().isEmpty()) {
        return File;
    }
    if (type == "text/plain" || type == "message/delivery-status" || type == "text/rfc822-headers") {
        return Text;
    }
    return type == "text/html" ? Html : File;
}

MimeStructure::LineKind MimeStructure::feed(const char* data, int length, bool lineStarts, bool lineEnds)
{
    m_headerEndedByBodyLine = false;
    m_endedInHeader = false;
    if (!lineStarts) {
        switch (m_state) {
        case Header:
            if (!m_fieldTooLong && m_field.size() + length <= kMaxFieldLength) {
                m_field.append(data, length);
            } else {
                m_fieldTooLong = true;
            }
            return HeaderLine;
        case LeafBody:
            return BodyLine;
        default:
            return OtherLine;
        }
    }
    const bool firstLine = m_firstLine;
    m_firstLine = false;
    if (lineEnds && length >= 2 && data[0] == '-' && data[1] == '-' && !m_open.empty()) {
        bool close = false;
        const int index = delimiterOf(data, length, &close);
        if (index >= 0) {
            if (m_state == Header) {
                takeField();
                m_endedPart = m_part;
                m_endedInHeader = true;
            }
            m_delimiterDepth = index + 1;
            m_open.resize(size_t(index) + 1);
            if (close) {
                m_open.pop_back();
                m_state = Epilogue;
            } else {
                startPart();
            }
            return Delimiter;
        }
    }
    switch (m_state) {
    case Header:
        if (length == 0) {
            endHeader();
            return HeaderEnd;
        }
        if (isBlank(data[0])) {
            // A folded line goes on the field before it: unfolding removes only the line break.
            if (!m_fieldTooLong && m_field.size() + length <= kMaxFieldLength) {
                m_field.append(data, length);
            } else {
                m_fieldTooLong = true;
            }
            return HeaderLine;
        }
        if (firstLine && length >= 5 && std::memcmp(data, "From ", 5) == 0) {
            return HeaderLine; // an mbox separator line before the header
        }
        if (isFieldLine(data, length)) {
            takeField();
            m_field = QByteArray(data, qMin(length, kMaxFieldLength));
            m_fieldTooLong = length > kMaxFieldLength;
            return HeaderLine;
        }
        // No field and no empty line: the header block ends, and this line is the body's first.
        endHeader();
        m_headerEndedByBodyLine = true;
        return HeaderEnd;
    case LeafBody:
        return BodyLine;
    default:
        return OtherLine;
    }
}

bool MimeStructure::finish()
{
    if (m_state != Header) {
        return false;
    }
    takeField();
    m_state = Epilogue;
    return true;
}

int MimeStructure::delimiterOf(const char* data, int length, bool* close) const
{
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

void MimeStructure::takeField()
{
    if (m_field.isEmpty()) {
        return;
    }
    const int colon = m_field.indexOf(':');
    const QByteArray name = m_field.left(colon).trimmed().toLower();
    const QByteArray value = m_field.mid(colon + 1).trimmed();
    m_field.clear();
    m_fieldTooLong = false;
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

void MimeStructure::endHeader()
{
    takeField();
    if (m_part.type.startsWith("multipart/")) {
        const QByteArray boundary = parameterText(m_part.contentType, "boundary").toUtf8();
        if (!boundary.isEmpty() && boundary.size() <= kMaxBoundaryLength) {
            if (int(m_open.size()) >= kMaxDepth) {
                m_part.tooDeep = true;
            } else {
                m_open.push_back({ boundary, m_part.type == "multipart/digest" });
                m_part.container = true;
                m_state = Preamble;
                return;
            }
        }
    }
    m_state = LeafBody;
}
